// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace pelmora {

// The texts of the About window and the acknowledgements window, in the four languages.
struct AboutPhrases {
    static const Phrase title;
    static const Phrase acknowledgements;
    static const Phrase versionFormat;
    static const Phrase thanksTitle;
    static const Phrase thanksIntro;
    static const Phrase mitHeading;
    static const Phrase productNotice;
    static const Phrase engineNotice;
    // "Version 1.8.2 (41)" in the current language.
    static std::string version(const std::string& line);
    // The years of the notices: "2026" until 2026 ends, then "2026–<year>".
    static std::string years(int year);
    static std::string years();
    // The product's notice and the engine's notice for those years, joined by a blank.
    static std::string legal(int year);
    static std::string legal();
};

// One outside work the program is built with.
struct Acknowledgement {
    std::string name; // also its identity in the list
    Phrase role;
    Phrase license;
    std::string holder;
    std::string link; // a constant https address
    std::optional<std::string> copyright = std::nullopt;
    // A licence named by its identifier (as Debian's copyright files name it) instead of a phrase.
    std::optional<std::string> licenseName = std::nullopt;

    // Listed under the MIT notice: the licence phrase is the MIT one in all four languages.
    bool mit() const;
};

// The works the program really uses, their licence phrases and the MIT notice that comes with
// the MIT-licensed ones. Built afresh on every read; nothing is cached.
struct Acknowledgements {
    static const Phrase mitLicense;
    static const Phrase apacheLicense;
    static const Phrase webService;
    static const Phrase linkedLibrary;
    static const Phrase outsideProgram;
    // The web services and models, then every library and outside program the build lists in
    // share/PELMORA/acknowledgements.json beside the program's folder.
    static std::vector<Acknowledgement> all();
    // The works a build's list names (a list that cannot be read gives none).
    static std::vector<Acknowledgement> listed(const std::string& path);
    static std::string listPath();
    // One "Copyright …" line per MIT work (its full notice when it has one, else its holder),
    // a blank line, then the MIT permission text.
    static std::string mitNotice();
    // The MIT permission text, from "Permission is hereby granted" to the end of the disclaimer.
    static const char* mitPermission();
};

// The acknowledgements window's content, 520 × 600 points: the header, one card per work, and
// the MIT notice, which can be selected and copied. Cards open their work's page with the
// desktop's browser. Main thread.
class AcknowledgementsView : public QWidget {
public:
    explicit AcknowledgementsView(QWidget* parent = nullptr);
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 600;
};

// One work's card: name, arrow, licence badge, role and holder; a click opens the work's page.
class AcknowledgementCard : public QWidget {
public:
    explicit AcknowledgementCard(Acknowledgement item, QWidget* parent = nullptr);
    const Acknowledgement& item() const { return m_item; }
    bool hovered() const { return m_hover; }
    // What a click does: the work's page to the desktop's browser. Tests replace it.
    static std::function<void(const std::string& url)>& opener();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void syncArrow();
    Acknowledgement m_item;
    bool m_hover = false;
    QLabel* m_arrow = nullptr;
};

} // namespace pelmora
