// UTF-8 texts between the core (std::string, std::string_view) and Qt (QString): the one place where
// the Qt layer converts them. Sizes are passed both ways, so a text holding NUL bytes converts whole.
// File names do not come here: they are the system's bytes, which need not be UTF-8 (app/FileNames.h).
#pragma once

#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

[[nodiscard]] inline QString ToQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

[[nodiscard]] inline std::string ToStdString(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}
