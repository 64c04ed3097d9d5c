// SPDX-License-Identifier: MIT
#include "convert/Pages.h"
#include "convert/Media.h"
#include "convert/Pictures.h"

#include "Base/ChildProcess.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace pelmora::Pages {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::mutex programMutex;
std::string ghostscriptProgram = "gs";
std::string ocrProgram = "ocrmypdf";

std::unique_ptr<poppler::document> open(const fs::path& source)
{
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(source.string()));
    if (!document || document->is_locked())
        return nullptr;
    return document;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

Converted<void> runProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& name)
{
    base::ChildProcess child;
    child.arguments = {program};
    child.arguments.insert(child.arguments.end(), arguments.begin(), arguments.end());
    child.timeLimit = 1800s;
    child.outputLimit = 64 * 1024;
    auto ran = child.run();
    if (!ran) {
        if (ran.error().kind == base::ChildProcessErrorKind::programNotFound)
            return base::Failure{ConvertError::of(missingProgram, name)};
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    }
    if (!ran->succeeded())
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    return {};
}

} // namespace

void setPrograms(std::string ghostscript, std::string ocr)
{
    std::lock_guard lock(programMutex);
    ghostscriptProgram = std::move(ghostscript);
    ocrProgram = std::move(ocr);
}

std::pair<int, int> pixels(double width, double height)
{
    const double longest = std::max(width, height);
    const double scale = longest <= 1 ? 2 : std::min(4096 / longest, 2.0);
    return {static_cast<int>(std::lround(width * scale)), static_cast<int>(std::lround(height * scale))};
}

Converted<std::string> text(const fs::path& source)
{
    auto document = open(source);
    if (!document)
        return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
    std::string out;
    const int count = document->pages();
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page)
            continue;
        const auto bytes = page->text().to_utf8();
        out.append(bytes.begin(), bytes.end());
        if (i + 1 < count)
            out += "\n\n";
    }
    if (trimmed(out).empty())
        return base::Failure{ConvertError::of(FormatPhrases::noTextInPDF)};
    return out;
}

Converted<std::vector<fs::path>> pictures(const fs::path& source, FileFormat format, const std::string& folderName)
{
    auto document = open(source);
    if (!document || document->pages() < 1 || !format.imageType())
        return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
    const std::string base = source.stem().string();
    fs::path folder = FileConvert::writableFolder(source.parent_path());
    const int count = document->pages();
    if (count > 1) {
        auto made = FileConvert::claim(folder / folderName, "", true);
        if (!made)
            return base::Failure{made.error()};
        folder = *made;
    }
    const int quality = format == FileFormat::jpeg || format == FileFormat::heic ? 90 : 86;
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_paper_color(0xFFFFFFFF);
    std::vector<fs::path> written;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page)
            continue;
        const poppler::rectf box = page->page_rect(poppler::media_box);
        const auto turn = page->orientation();
        const bool sideways = turn == poppler::page::landscape || turn == poppler::page::seascape;
        const double w = sideways ? box.height() : box.width(), h = sideways ? box.width() : box.height();
        const auto [pw, ph] = pixels(w, h);
        const double dpi = 72.0 * (w > 0 ? pw / w : 2);
        const poppler::image image = renderer.render_page(page.get(), dpi, dpi, 0, 0, pw, ph);
        if (!image.is_valid() || image.format() != poppler::image::format_argb32)
            continue;
        // ARGB in native order (B, G, R, A bytes) over white paper: keep R, G, B.
        const int iw = image.width(), ih = image.height();
        std::vector<unsigned char> rgb(static_cast<std::size_t>(iw) * static_cast<std::size_t>(ih) * 3);
        const char* data = image.const_data();
        for (int y = 0; y < ih; ++y) {
            const auto* row = reinterpret_cast<const unsigned char*>(data + static_cast<std::ptrdiff_t>(y) * image.bytes_per_row());
            for (int x = 0; x < iw; ++x) {
                unsigned char* p = &rgb[(static_cast<std::size_t>(y) * iw + x) * 3];
                p[0] = row[4 * x + 2];
                p[1] = row[4 * x + 1];
                p[2] = row[4 * x + 0];
            }
        }
        const std::string name = count > 1 ? base + " " + std::to_string(i + 1) : base;
        auto target = FileConvert::claim(folder / name, format.ext());
        if (!target)
            continue;
        auto stage = Staged::beside(*target);
        if (!stage)
            continue;
        if (!Pictures::writeBitmap(rgb.data(), iw, ih, stage->path(), format, quality))
            continue;
        if (auto committed = stage->commit())
            written.push_back(*committed);
    }
    if (written.empty())
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    if (count > 1)
        return std::vector<fs::path>{folder};
    return written;
}

Converted<void> rewrite(const fs::path& source, const fs::path& target, FileFormat format)
{
    if (!open(source))
        return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
    std::string gs, ocr;
    {
        std::lock_guard lock(programMutex);
        gs = ghostscriptProgram;
        ocr = ocrProgram;
    }
    // The programs write a plain name of their own: Ghostscript reads any '%' in its output
    // name as a page pattern.
    auto written = ProgramOutput::make("pdf");
    if (!written)
        return base::Failure{written.error()};
    Converted<void> done;
    if (format == FileFormat::pdfSmall)
        // Pictures recompressed as JPEG at screen resolution; -dSAFER keeps the document's own
        // PostScript away from files.
        done = runProgram(gs,
                          {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-dQUIET", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/ebook",
                           "-dAutoFilterColorImages=false", "-dColorImageFilter=/DCTEncode",
                           "-sOutputFile=" + written->path().string(), "-f", source.string()},
                          "gs");
    else
        // A text layer recognised from the page pictures; pages that have text keep it.
        done = runProgram(ocr, {"--skip-text", "--quiet", "--output-type", "pdf", source.string(), written->path().string()},
                          "ocrmypdf");
    if (!done)
        return done;
    return written->moveTo(target);
}

} // namespace pelmora::Pages
