// SPDX-License-Identifier: MIT
#include "convert/FormatCheck.h"
#include "convert/Archives.h"
#include "convert/Media.h"
#include "convert/Pictures.h"

#include "Base/Files.h"

#include <archive.h>
#include <archive_entry.h>
#include <plist/plist.h>
#include <vips/vips.h>

#include "convert/VipsLibrary.h"

#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace pelmora::FormatCheck {
namespace {

namespace fs = std::filesystem;

Converted<void> text(const fs::path& file, std::string_view contents)
{
    if (auto written = base::writeFileAtomically(file, contents); !written)
        return base::Failure{ConvertError::system(written.error().description)};
    return {};
}

// A 400 × 300 picture, clear but for a filled ellipse, as PNG and as HEIC.
Converted<void> pictures(const fs::path& png, const fs::path& heic)
{
    constexpr int width = 400, height = 300;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4, 0);
    const double cx = 30 + 170, cy = 30 + 120, rx = 170, ry = 120;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            if (dx * dx + dy * dy > 1)
                continue;
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = 242;
            p[1] = 115;
            p[2] = 77;
            p[3] = 255;
        }
    if (!Pictures::writers().contains("public.png")) // starts the picture library
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, 4, VIPS_FORMAT_UCHAR);
    if (!image)
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    image->Type = VIPS_INTERPRETATION_sRGB;
    const bool ok = vips_pngsave(image, png.c_str(), nullptr) == 0
                    && vips_heifsave(image, heic.c_str(), "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr) == 0;
    g_object_unref(image);
    if (!ok) {
        vips_error_clear();
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    }
    return {};
}

Converted<void> movie(const fs::path& file)
{
    return Media::run({"-f", "lavfi", "-i", "color=c=0x404040:s=320x240:r=15:d=2", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                       "-c:a", "aac", "-b:a", "96k", "-ac", "1", "-shortest", "-f", "mov", file.string()});
}

Converted<void> tone(const fs::path& file, int seconds)
{
    return Media::run({"-f", "lavfi", "-i",
                       "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*440*t):s=44100:d=" + std::to_string(seconds),
                       "-c:a", "pcm_s16le", "-f", "wav", file.string()});
}

Converted<void> report(const fs::path& file)
{
    QPdfWriter writer(QString::fromStdString(file.string()));
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(400, 300), QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    QFont font;
    font.setPixelSize(16);
    painter.setFont(font);
    painter.drawText(QPointF(30, 300 - 150), QStringLiteral("First page of the report"));
    writer.newPage();
    painter.drawText(QPointF(30, 300 - 150), QStringLiteral("Second page, with more words"));
    if (!painter.end())
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    return {};
}

// The smallest word-processing document that office programs read: four runs.
Converted<void> letter(const fs::path& file)
{
    const std::vector<std::pair<std::string, std::string>> parts{
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
         R"(</Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
         R"(</Relationships>)"},
        {"word/document.xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
         R"(<w:p><w:r><w:rPr><w:b/><w:sz w:val="44"/></w:rPr><w:t>A heading</w:t></w:r></w:p>)"
         R"(<w:p><w:r><w:rPr><w:sz w:val="24"/></w:rPr><w:t xml:space="preserve">Plain words, </w:t></w:r>)"
         R"(<w:r><w:rPr><w:b/><w:sz w:val="24"/></w:rPr><w:t>bold words</w:t></w:r>)"
         R"(<w:r><w:rPr><w:sz w:val="24"/></w:rPr><w:t xml:space="preserve"> and a link.</w:t></w:r></w:p>)"
         R"(</w:body></w:document>)"},
    };
    std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(out.get());
    if (archive_write_open_filename(out.get(), file.c_str()) != ARCHIVE_OK)
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    for (const auto& [name, body] : parts) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(body.size()));
        if (archive_write_header(out.get(), entry.get()) != ARCHIVE_OK
            || archive_write_data(out.get(), body.data(), body.size()) < 0)
            return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    return {};
}

Converted<void> settings(const fs::path& file)
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "volume", plist_new_real(0.5));
    plist_dict_set_item(dict, "name", plist_new_string("PELMORA"));
    // Property-list dates count from 1 January 2001.
    plist_dict_set_item(dict, "since", plist_new_date(1790000000 - 978307200, 0));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    plist_free(dict);
    if (!bytes)
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    const std::string data(bytes, length);
    std::free(bytes);
    return text(file, data);
}

std::string names(const std::vector<fs::path>& inputs)
{
    std::string out;
    for (const auto& input : inputs)
        out += (out.empty() ? "" : " + ") + input.filename().string();
    return out;
}

} // namespace

Converted<std::vector<fs::path>> make(const fs::path& samples)
{
    std::vector<fs::path> made;
    auto step = [&](const std::string& name, const Converted<void>& done) -> bool {
        if (!done)
            return false;
        made.push_back(samples / name);
        return true;
    };
    auto fail = [&](const Converted<void>& done) -> Converted<std::vector<fs::path>> {
        return base::Failure{done.error()};
    };
#define PELMORA_SAMPLE(name, call)                                                                                     \
    if (auto done = (call); !step(name, done))                                                                          \
        return fail(done);
    if (auto done = pictures(samples / "badge.png", samples / "photo.heic"); !done)
        return fail(done);
    made.push_back(samples / "badge.png");
    made.push_back(samples / "photo.heic");
    PELMORA_SAMPLE("clip.mov", movie(samples / "clip.mov"))
    PELMORA_SAMPLE("tone.wav", tone(samples / "tone.wav", 3))
    PELMORA_SAMPLE("report.pdf", report(samples / "report.pdf"))
    PELMORA_SAMPLE("letter.docx", letter(samples / "letter.docx"))
    PELMORA_SAMPLE("page.html", text(samples / "page.html", "<!doctype html><html><body><h1>Page</h1><p>Some <b>bold</b> "
                                                             "text.</p><ul><li>one</li><li>two</li></ul></body></html>"))
    PELMORA_SAMPLE("notes.md", text(samples / "notes.md",
                                    "# Notes\n\nSome **bold** and *soft* words, `code` and a "
                                    "[link](https://example.com/pelmora).\n\n- one\n- two\n\n| A | B |\n| --- | --- |\n| 1 | 2 |\n"))
    PELMORA_SAMPLE("people.json", text(samples / "people.json",
                                       R"([{"name": "Ann", "age": 31, "admin": true}, )"
                                       R"({"name": "Bob, Jr.", "age": 28, "admin": false, "tags": ["a", "b"]}])"))
    PELMORA_SAMPLE("settings.plist", settings(samples / "settings.plist"))
    PELMORA_SAMPLE("sales.csv", text(samples / "sales.csv",
                                     "month,total,note\nOct,120,\"good, steady\"\nNov,98.5,\"said \"\"hi\"\"\"\n"))
    {
        std::error_code error;
        fs::create_directories(samples / "kit", error);
        if (error)
            return base::Failure{ConvertError::system(error.message())};
        for (const auto& [name, body] : {std::pair{"one.txt", "one"}, std::pair{"two.txt", "two"}})
            if (auto done = text(samples / "kit" / name, body); !done)
                return fail(done);
        made.push_back(samples / "kit");
    }
    {
        std::error_code ignored;
        fs::remove(samples / "bundle.zip", ignored); // a second run makes it afresh
    }
    PELMORA_SAMPLE("bundle.zip", Archives::pack({samples / "kit"}, samples / "bundle.zip", FileFormat::zip))
#undef PELMORA_SAMPLE
    return made;
}

std::string attempt(const std::vector<fs::path>& inputs, FileFormat format, int& failures)
{
    const std::string inputNames = names(inputs);
    const auto started = std::chrono::steady_clock::now();
    auto outcome = FileConvert::run(inputs, format);
    const std::string head = inputNames + " → " + std::string(format.rawValue()) + ": ";
    if (!outcome) {
        ++failures;
        return "FAIL  " + head + outcome.error().description();
    }
    bool empty = outcome->made.empty();
    std::string outputs;
    for (const auto& made : outcome->made) {
        const auto bytes = FileConvert::size(made);
        if (bytes == 0)
            empty = true;
        outputs += (outputs.empty() ? "" : ", ") + made.filename().string() + " " + std::to_string(bytes) + " B";
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.1f", seconds);
    if (empty)
        ++failures;
    return std::string(empty ? "EMPTY " : "ok    ") + head + outputs + " (" + time + " s)";
}

int check(const fs::path& folder, std::ostream& out)
{
    const fs::path samples = folder / "samples";
    std::error_code ignored;
    fs::create_directories(samples, ignored);
    auto made = make(samples);
    if (!made) {
        out << "samples: " << made.error().description() << std::endl;
        return 1;
    }
    int failures = 0;
    for (const auto& sample : *made)
        for (FileFormat format : FileFormat::choices({sample}))
            out << attempt({sample}, format, failures) << std::endl;
    std::vector<fs::path> images, soundAndNotes;
    for (const auto& sample : *made) {
        if (FileKinds::of(sample) == FileKind::image)
            images.push_back(sample);
        const std::string ext = sample.extension().string();
        if (ext == ".wav" || ext == ".md")
            soundAndNotes.push_back(sample);
    }
    out << attempt(images, FileFormat::pdf, failures) << std::endl;
    out << attempt(soundAndNotes, FileFormat::zip, failures) << std::endl;
    return failures;
}

int run(int argc, char** argv, const fs::path& folder)
{
    // The samples' PDF text needs fonts, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int failures = check(folder, std::cout);
    if (failures == 0)
        std::cout << "all conversions made" << std::endl;
    else
        std::cout << failures << " failed" << std::endl;
    return failures == 0 ? 0 : 1;
}

} // namespace pelmora::FormatCheck
