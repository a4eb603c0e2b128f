#pragma once

#include <QByteArray>
#include <QUrl>
#include <optional>

// A page saved as one MHTML file (multipart/related, as the browser engine writes it: the
// page's document and each resource it shows, every part named by its Content-Location).
// The bytes of the part saved for url, decoded from its transfer encoding (base64,
// quoted-printable, or none); none when the archive holds no such part or is no MHTML.
std::optional<QByteArray> MhtmlResource(const QByteArray &archive, const QUrl &url);
