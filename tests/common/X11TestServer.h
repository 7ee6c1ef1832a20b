#pragma once

#include <QSize>
#include <QString>

#include <sys/types.h>

// A private X server (Xvfb) with a window manager (openbox; a test may swap
// it for metacity, fluxbox or none) for the tests
// that must see what a real window system does with the program's windows:
// which windows get mapped, where input lands. Each test program starts its
// own on a display the server picks itself (-displayfd), so such tests run
// in parallel; both processes are ended by pid when the server object goes.
// Started before the application object exists, it points DISPLAY and
// QT_QPA_PLATFORM at itself.
class X11TestServer
{
public:
    enum class WindowManager { None, Openbox, Metacity, Fluxbox };

    X11TestServer() = default;
    ~X11TestServer();
    X11TestServer(const X11TestServer &) = delete;
    X11TestServer &operator=(const X11TestServer &) = delete;

    // The screen size asked for in PELMORA_X11_SCREEN ("1600x1000"), else
    // 1366x768.
    static QSize screenSizeFromEnvironment();

    // Starts the server and the window manager and waits until the manager
    // runs. On failure says why in *error; what was started is ended again.
    bool start(const QSize &screenSize, const QString &logFolder, QString *error);
    void stop();

    QString display() const { return m_display; }

    // The server this test program runs on; null before it started.
    static X11TestServer *running();
    // Ends the window manager that runs now and starts `manager` in its
    // place (none: the bare server); it manages new windows when this
    // returns true. Windows should be closed first: the old manager gives
    // back those it held where it had them.
    bool useWindowManager(WindowManager manager, QString *error);
    WindowManager windowManager() const { return m_manager; }

private:
    bool startWindowManager(WindowManager manager, QString *error);
    bool waitForWindowManager(const QString &name, QString *error);

    pid_t m_serverPid = -1;
    pid_t m_managerPid = -1;
    WindowManager m_manager = WindowManager::None;
    QString m_display;
    QString m_logFolder;
    QString m_serverLog;
    QString m_managerLog;
};
