// SPDX-License-Identifier: MIT
#include "photos/PhotoIndexer.h"

#include "actions/TextRecognizer.h"
#include "photos/PhotoCharacters.h"
#include "photos/PhotoIndex.h"
#include "photos/PhotoMeaning.h"
#include "photos/PhotoVision.h"
#include "photos/PhotoWords.h"

#include <QFile>
#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>

namespace pelmora {

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isHeif(const fs::path& file) {
    const std::string extension = lowered(file.extension().string());
    return extension == ".heic" || extension == ".heif";
}

QImage scaledDown(QImage image, int side) {
    if (image.isNull() || std::max(image.width(), image.height()) <= side)
        return image;
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Qt has no reader for these here; libheif decodes them, its stored rotation and mirroring applied.
QImage heifPicture(const fs::path& file, int side) {
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (!context || heif_context_read_from_file(context.get(), file.c_str(), nullptr).code != heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle, heif_image_handle_release);
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
        heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || width <= 0 || height <= 0)
        return {};
    const QImage view(pixels, width, height, stride, QImage::Format_RGB888);
    return scaledDown(view.copy(), side);
}

} // namespace

std::string PhotoIndexer::Item::id() const { return std::string(PhotoRecord::storedName(source)) + ":" + location; }

const std::array<std::string_view, 10>& PhotoIndexer::extensions() {
    static constexpr std::array<std::string_view, 10> list = {"jpg", "jpeg", "png", "heic", "heif",
                                                              "tif", "tiff", "gif", "webp", "bmp"};
    return list;
}

const std::array<std::string_view, 5>& PhotoIndexer::skipped() {
    static constexpr std::array<std::string_view, 5> list = {"node_modules", "Library", "DerivedData", "build", "Pods"};
    return list;
}

const std::array<std::string_view, 15>& PhotoIndexer::textLabels() {
    static constexpr std::array<std::string_view, 15> list = {
        "document", "receipt", "screenshot", "handwriting", "whiteboard", "sign", "street_sign", "chart",
        "diagram", "map", "book", "illustrations", "computer_monitor", "laptop", "television"};
    return list;
}

const std::array<std::string_view, 3>& PhotoIndexer::textLanguages() {
    static constexpr std::array<std::string_view, 3> list = {"rus", "ukr", "eng"};
    return list;
}

bool PhotoIndexer::isScreenshotName(std::string_view name) {
    static constexpr std::array<std::string_view, 5> words = {"screenshot", "screen shot", "снимок экрана",
                                                              "знімок екрана", "скриншот"};
    const std::string normal = PhotoWords::normalize(name);
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return normal.find(word) != std::string::npos; });
}

namespace {

// A few bytes can hold a large picture of few colours, such as a screenshot with a word in it:
// a small file counts by its pixels, read from its header alone.
bool bigEnough(const fs::path& path) {
    QImageReader reader(QString::fromStdString(path.string()));
    const QSize size = reader.size();
    return size.isValid() && std::max(size.width(), size.height()) >= PhotoIndexer::smallestSide;
}

// Depth first, each folder's entries in name order; false once the result is full.
bool walk(const fs::path& folder, std::vector<PhotoIndexer::Item>& out, std::set<std::string>& seen) {
    std::error_code error;
    fs::directory_iterator entries(folder, fs::directory_options::none, error);
    if (error)
        return true;
    std::vector<fs::path> names;
    for (auto it = entries; !error && it != fs::directory_iterator(); it.increment(error))
        names.push_back(it->path());
    std::sort(names.begin(), names.end());
    const auto& extensions = PhotoIndexer::extensions();
    const auto& skipped = PhotoIndexer::skipped();
    for (const fs::path& path : names) {
        if (out.size() >= PhotoIndexer::limit)
            return false;
        const std::string name = path.filename().string();
        if (name.starts_with('.'))
            continue;
        const fs::file_status status = fs::symlink_status(path, error);
        if (error)
            continue;
        if (fs::is_directory(status)) {
            if (std::find(skipped.begin(), skipped.end(), name) != skipped.end())
                continue;
            if (!walk(path, out, seen))
                return false;
            continue;
        }
        if (!fs::is_regular_file(status))
            continue;
        std::string extension = lowered(path.extension().string());
        if (extension.size() < 2 || std::find(extensions.begin(), extensions.end(), extension.substr(1)) == extensions.end())
            continue;
        const auto bytes = fs::file_size(path, error);
        if (error || (bytes < PhotoIndexer::smallest && !bigEnough(path)))
            continue;
        const std::string location = path.lexically_normal().string();
        if (!seen.insert(location).second)
            continue;
        PhotoIndexer::Item item;
        item.location = location;
        item.name = name;
        const auto written = fs::last_write_time(path, error);
        item.changed = error ? PhotoRecord::distantPast()
                             : PhotoIndex::kept(std::chrono::time_point_cast<PhotoTime::duration>(
                                   std::chrono::file_clock::to_sys(written)));
        item.screenshot = PhotoIndexer::isScreenshotName(name);
        out.push_back(std::move(item));
    }
    return true;
}

} // namespace

std::vector<PhotoIndexer::Item> PhotoIndexer::files(const std::vector<fs::path>& folders) {
    std::vector<Item> out;
    std::set<std::string> seen;
    for (const fs::path& folder : folders) {
        std::error_code error;
        const fs::path absolute = fs::absolute(folder, error).lexically_normal();
        if (error || !fs::is_directory(absolute, error))
            continue;
        if (!walk(absolute, out, seen))
            break;
    }
    return out;
}

std::vector<PhotoIndexer::Item> PhotoIndexer::library(const PhotoLibrary& library) {
    std::vector<Item> out;
    if (library.access() != PhotoLibrary::Access::authorized)
        return out;
    const auto assets = library.newest(limit);
    out.reserve(assets.size());
    for (const auto& asset : assets) {
        Item item;
        item.source = PhotoRecord::Source::library;
        item.location = asset.identifier;
        item.taken = asset.created;
        item.changed = asset.modified.value_or(asset.created.value_or(PhotoRecord::distantPast()));
        item.screenshot = asset.screenshot;
        out.push_back(std::move(item));
    }
    return out;
}

std::optional<PhotoTime> PhotoIndexer::exifDate(std::string_view text) {
    // yyyy:MM:dd HH:mm:ss, every digit where it belongs.
    static constexpr std::string_view shape = "dddd:dd:dd dd:dd:dd";
    if (text.size() != shape.size())
        return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
            return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    std::tm parts{};
    parts.tm_year = number(0, 4) - 1900;
    parts.tm_mon = number(5, 2) - 1;
    parts.tm_mday = number(8, 2);
    parts.tm_hour = number(11, 2);
    parts.tm_min = number(14, 2);
    parts.tm_sec = number(17, 2);
    parts.tm_isdst = -1;
    const std::tm asked = parts;
    const std::time_t seconds = std::mktime(&parts);
    if (seconds == std::time_t(-1))
        return std::nullopt;
    // mktime rolls a 31 April over into May: such a day is not a date.
    if (parts.tm_year != asked.tm_year || parts.tm_mon != asked.tm_mon || parts.tm_mday != asked.tm_mday ||
        asked.tm_hour > 23 || asked.tm_min > 59 || asked.tm_sec > 59)
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds);
}

std::optional<PhotoTime> PhotoIndexer::taken(const fs::path& file) {
    // Without photo search's module no date is known: the picture is still found by its other marks.
    const auto vision = PhotoVision::opened();
    if (!vision)
        return std::nullopt;
    static constexpr const char* keys[] = {"Exif.Photo.DateTimeOriginal", "Exif.Image.DateTime"};
    const auto text = (*vision)->exifText(file, keys);
    if (!text)
        return std::nullopt;
    return exifDate(*text);
}

QImage PhotoIndexer::thumbnail(const fs::path& file, int side) {
    if (isHeif(file))
        return heifPicture(file, side);
    QImageReader reader(QFile::decodeName(QByteArray::fromStdString(file.string())));
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // Scaled while decoding where the format can (a JPEG decodes at an eighth of its size).
    if (stored.isValid() && std::max(stored.width(), stored.height()) > side) {
        QSize scaled = stored.scaled(side, side, Qt::KeepAspectRatio);
        scaled = scaled.expandedTo(QSize(1, 1));
        reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    return scaledDown(std::move(image), side);
}

std::map<std::string, float> PhotoIndexer::labels(std::vector<ImageClassifier::Observation> observations) {
    std::stable_sort(observations.begin(), observations.end(),
                     [](const auto& a, const auto& b) { return a.confidence > b.confidence; });
    if (observations.size() > considered)
        observations.resize(considered);
    std::map<std::string, float> out;
    for (const auto& observation : observations) {
        if (!(observation.confidence >= least))
            continue;
        // Hundredths, halves away from zero, reckoned in single precision.
        const float hundredths = std::round(observation.confidence * 100.0f);
        out.emplace(observation.identifier, hundredths / 100.0f);
    }
    return out;
}

bool PhotoIndexer::texty(const std::map<std::string, float>& labels) {
    const auto& wanted = textLabels();
    return std::any_of(labels.begin(), labels.end(), [&](const auto& label) {
        return label.second >= textLike && std::find(wanted.begin(), wanted.end(), label.first) != wanted.end();
    });
}

std::string PhotoIndexer::read(const QImage& picture) {
    if (picture.isNull())
        return {};
    std::vector<std::string> languages(textLanguages().begin(), textLanguages().end());
    auto read = TextRecognizer::text(picture, languages);
    if (!read)
        return {};
    std::string text = std::move(*read);
    std::replace(text.begin(), text.end(), '\n', ' ');
    const auto ends = photo_characters::ends(text);
    if (ends.size() > longestText)
        text.resize(ends[longestText - 1]);
    return text;
}

PhotoRecord PhotoIndexer::look(const Item& item, const PhotoMeaning* meaning, const Senses& senses) {
    PhotoRecord record;
    record.source = item.source;
    record.location = item.location;
    record.name = item.name;
    record.taken = item.taken;
    record.changed = item.changed;
    record.screenshot = item.screenshot;

    QImage analysis;
    std::function<QImage()> textImage;
    if (item.source == PhotoRecord::Source::library) {
        const auto asset = senses.library.asset(item.location);
        if (!asset)
            return record;
        record.name = asset->fileName.value_or("");
        analysis = senses.library.picture(item.location, analysisSide);
        textImage = [&] { return senses.library.picture(item.location, textSide); };
    } else {
        const fs::path file(item.location);
        std::error_code error;
        if (!fs::is_regular_file(file, error))
            return record;
        if (const auto date = taken(file))
            record.taken = date;
        else
            record.taken.reset();
        analysis = thumbnail(file, analysisSide);
        textImage = [file] { return thumbnail(file, textSide); };
    }
    if (analysis.isNull() || analysis.width() < tiniest || analysis.height() < tiniest)
        return record;

    record.labels = labels(senses.classifier.classify(analysis));
    if (meaning)
        if (const auto vector = meaning->vector(analysis))
            record.meaning = PhotoMeaning::pack(*vector);
    if (record.screenshot)
        record.labels["screenshot"] = 1.0f;
    // A classifier that named nothing (the desktop has none) cannot tell a sign from a cat: the
    // text is looked for all the same, or the words in ordinary photos are never found.
    if (record.screenshot || texty(record.labels) || record.labels.empty()) {
        QImage forText = textImage();
        record.text = read(forText.isNull() ? analysis : forText);
    }
    return record;
}

PhotoRecord PhotoIndexer::mean(PhotoRecord record, const PhotoMeaning& meaning, const PhotoLibrary& library) {
    QImage image;
    if (record.source == PhotoRecord::Source::library) {
        if (library.asset(record.location))
            image = library.picture(record.location, analysisSide);
    } else {
        image = thumbnail(fs::path(record.location), analysisSide);
    }
    std::optional<std::vector<float>> vector;
    if (!image.isNull())
        vector = meaning.vector(image);
    record.meaning = vector ? PhotoMeaning::pack(*vector) : std::vector<std::uint8_t>{};
    return record;
}

} // namespace pelmora
