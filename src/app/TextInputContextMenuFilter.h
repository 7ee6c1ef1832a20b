#pragma once

#include <QObject>

// Application-wide event filter for text inputs, installed on the application
// object at start-up. The first one constructed is the instance.
class TextInputContextMenuFilter : public QObject
{
    Q_OBJECT
public:
    explicit TextInputContextMenuFilter(QObject *parent = nullptr);
    ~TextInputContextMenuFilter() override;
    static TextInputContextMenuFilter *instance();

signals:
    void textCopied(const QString &text);
};
