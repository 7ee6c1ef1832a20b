#pragma once

// What the remote folder picker is opened for. It changes only the texts
// (title, intro, the box shown when nothing is chosen); whether read-only
// shares are refused is a separate argument of the picker. Any value other
// than CollectionSource reads as TransferDestination.
enum class RemoteFolderPickerPurpose : int {
    TransferDestination = 0,
    CollectionSource = 1,
};
