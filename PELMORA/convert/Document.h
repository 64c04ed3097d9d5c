// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FileConvert.h"

#include <QTextDocument>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// Text documents with QTextDocument as the styled-text model: HTML and plain text read by Qt,
// Word, OpenDocument and RTF through LibreOffice (headless, a private profile, a time limit);
// written as PDF (56 pt margins), OpenDocument, HTML and plain text by Qt, and as Word and RTF
// through LibreOffice; Markdown and EPUB through the rich-text blocks.
namespace pelmora::Document {

// A document from outside that reads its pictures and style sheets only from data: addresses
// and from regular files inside its own folder (a relative name is taken from there), each
// at most resourceLimit bytes; nothing else is opened, so a pipe, a device or a file from
// another folder never gets in.
class FolderDocument : public QTextDocument {
public:
    static constexpr qint64 resourceLimit = 64 * 1024 * 1024;

    explicit FolderDocument(const std::filesystem::path& folder);

    // Once the text is in: the pictures it may have are kept in the document itself, the
    // others are taken out, so no writer later looks for them anywhere.
    void keepOwnPictures();

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    std::optional<QVariant> fetch(int type, const QUrl& name) const;

    std::filesystem::path m_folder; // resolved; empty: nothing is read from files
};

// A FolderDocument of the source's folder.
Converted<std::unique_ptr<QTextDocument>> read(const std::filesystem::path& source);
// `title` names an EPUB book; empty: the destination's name without its extension.
Converted<void> write(const QTextDocument& text, const std::filesystem::path& destination, FileFormat format,
                      std::string_view title = {});
Converted<void> convert(const std::filesystem::path& source, const std::filesystem::path& destination, FileFormat format);
Converted<void> pdf(const QTextDocument& text, const std::filesystem::path& destination);

// The office program ("soffice"); tests point it elsewhere.
void setOfficeProgram(std::string program);
// The folder of the office program's own files, links followed (where its import parts lie);
// none when the program isn't found.
std::optional<std::filesystem::path> officeFolder();
// The office program converts `source` with `filter` ("pdf:writer_pdf_Export") into
// "document.<extension>" inside `folder` (private, the caller's); the file made.
Converted<std::filesystem::path> officeConvert(const std::filesystem::path& source, const std::string& filter,
                                               const std::string& extension, const std::filesystem::path& folder);

} // namespace pelmora::Document
