// File names between the system and Qt. Inside the program a file name is the bytes the system gave
// (argv, readdir, a dropped URL's percent-encoding), whether or not they are UTF-8; Qt's texts are
// UTF-16 and cannot hold bytes that are not UTF-8. This is the one place where the two meet: a name
// becomes a QString only to be shown, and a name typed or picked in a file dialog is mapped back to
// the bytes of the file it shows.
#pragma once

#include <optional>
#include <string>

#include <QString>

class QUrl;

// The name as the user sees it (title, tab caption, menus, dialogs): UTF-8, with each byte that is
// not UTF-8 shown as a replacement character. Never turned back into a file name.
[[nodiscard]] QString DisplayFileName(const std::string& path);

// `path` as the absolute name a document keeps: a relative name is taken against the current working
// folder as the shell shows it ($PWD when that is the working folder, so a folder reached through a
// symbolic link keeps the name the user sees), then "." and ".." parts and repeated '/' are removed
// by the letters alone. Symbolic links are not resolved. Bytes that are not UTF-8 stay as they are;
// an empty name stays empty.
[[nodiscard]] std::string AbsoluteFileName(const std::string& path);

// The file a local file URL names, as bytes (percent-encoded bytes that are not UTF-8 included);
// empty for a URL that does not name a local file.
[[nodiscard]] std::string LocalFileOfUrl(const QUrl& url);

// The file a file dialog's answer names. Qt's dialog lists a name whose bytes are not UTF-8 with
// replacement characters; each part of the path that does not exist as typed and holds one is
// matched against the names in its folder as they show. Nothing when two names there show alike
// (which of them was meant cannot be told); a name that matches nothing (a new file) is taken as typed.
// An answer that shows as `preset` (the name the dialog was opened with) is that very file.
[[nodiscard]] std::optional<std::string> FileNameFromDialog(const QString& chosen, const std::string& preset = {});

// Everything after the last '/'.
[[nodiscard]] std::string LastPathComponent(const std::string& path);

// The directory part without a trailing separator; "/" for a file directly under the root, empty for a
// bare name.
[[nodiscard]] std::string DirectoryPart(const std::string& path);

// A name as a tab or menu caption shows it (DisplayFileName), with '&' as itself, not as an
// accelerator mark.
[[nodiscard]] QString TabText(const std::string& caption);
