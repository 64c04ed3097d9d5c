// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"
#include "convert/FileConvert.h"
#include "convert/WheelPlan.h"
#include "host/RunLoop.h"
#include "island/IslandNotice.h"
#include "spine/Phrase.h"

#include <QPointF>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

class LiveActivityCenter;

namespace FormatPhrases {
inline constexpr Phrase wheel{"Convert…", "Конвертировать…", "Конвертувати…", "Convertir…"};
inline constexpr Phrase selectFirst{"Select a file or a photo", "Выделите файл или фото", "Виділіть файл або фото",
                                    "Sélectionnez un fichier ou une photo"};
inline constexpr Phrase selectHint{"Then press Ctrl+Alt+C: the format wheel opens",
                                   "Затем нажмите Ctrl+Alt+C — откроется круг форматов",
                                   "Потім натисніть Ctrl+Alt+C — відкриється коло форматів",
                                   "Puis appuyez sur Ctrl+Alt+C : la roue des formats s’ouvre"};
inline constexpr Phrase nothingToMake{"Nothing to convert this into", "Это не во что конвертировать",
                                      "Це нема на що конвертувати", "Rien en quoi le convertir"};
inline constexpr Phrase made{"Ready: %@", "Готово: %@", "Готово: %@", "Prêt : %@"};
inline constexpr Phrase madeMany{"%d files in %@", "Файлов в %2$@: %1$d", "Файлів у %2$@: %1$d", "%d fichiers en %@"};
} // namespace FormatPhrases

// The format wheel's controller: opens the wheel on files, follows the pointer and the keys
// over it, and runs the picked conversion on a worker with a live activity and a result
// notice. Main thread only; positions are in the panel's coordinates (origin top-left, y down).
class FormatWheel {
public:
    struct Hooks {
        std::function<void(IslandNotice)> notify;
        LiveActivityCenter* activities = nullptr;
        // Shows the wheel's window centred on the point (global), kept on its screen; and hides it.
        std::function<void(std::optional<QPointF>)> showPanel;
        std::function<void()> hidePanel;
        // Starts (true) and stops watching the pointer outside the panel: once per opening.
        std::function<void(bool)> watch;
        // Where the pointer is, in the panel's coordinates; none when unknown.
        std::function<std::optional<QPointF>()> pointer;
        std::function<void(const std::vector<std::filesystem::path>&)> reveal;
        // The shelf's folder and how to put files on it; none without a shelf.
        std::optional<std::filesystem::path> shelfFolder;
        std::function<void(const std::vector<std::filesystem::path>&)> shelfAdd;
        // Reads the person's selection and hands it on (the selection reader); none: nothing selected.
        std::function<void(std::function<void(ActionContext)>)> readSelection;
        // The conversion itself; FileConvert::run unless a test says otherwise. Runs on a worker.
        std::function<Converted<FileConvert::Outcome>(const std::vector<std::filesystem::path>&, FileFormat,
                                                                   FileConvert::Progress)>
            run;
    };
    enum class Key { enter, escape, next, previous, other };

    FormatWheel(RunLoop& loop, Hooks hooks);
    ~FormatWheel();
    FormatWheel(const FormatWheel&) = delete;
    FormatWheel& operator=(const FormatWheel&) = delete;

    WheelModel& model() { return m_model; }
    RunLoop& loop() { return m_loop; }
    bool isOpen() const { return m_open; }

    // Opens (or moves) the wheel on the files that exist, at the global point when given.
    void open(const std::vector<std::filesystem::path>& files, std::optional<QPointF> at = std::nullopt,
              bool fromClipboard = false);
    // The context's files, else its picture, else the select-first notice.
    void openContext(const ActionContext& context);
    // The picture as a PNG in the shelf's folder, the wheel opened on it; nothing when it cannot
    // be made.
    void openImage(const QImage& image, bool fromClipboard);
    // The hot key: closes an open wheel, else opens it on what is selected.
    void openForSelection();
    // The select-first notice: the selection held nothing to convert.
    void nothingSelected();
    void close();

    // Highlights what is under the point; returns it.
    std::optional<WheelTarget> track(QPointF point);
    // A press and a release of the left button inside the panel.
    void press(QPointF point);
    void release(QPointF point);
    // A key while the wheel shows: true when it was used. text is the key's characters.
    bool key(Key key, const std::string& text = {});
    void pick(std::int64_t position);
    void convert(const std::vector<std::filesystem::path>& files, FileFormat format);

private:
    void done(const FileConvert::Outcome& outcome, FileFormat format, const std::vector<std::filesystem::path>& files);

    RunLoop& m_loop;
    Hooks m_hooks;
    WheelModel m_model;
    std::optional<WheelTarget> m_pressed;
    bool m_open = false;
    std::uint64_t m_openings = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace pelmora
