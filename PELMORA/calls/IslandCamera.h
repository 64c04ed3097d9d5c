// SPDX-License-Identifier: MIT
#pragma once

#include "calls/CameraMirror.h"

#include <QWidget>

#include <functional>
#include <string>

class QComboBox;

namespace pelmora {

class CalendarFeed;
class FeatureHub;
class SmallAction;

// The mirror's picture: black until a picture arrives, then the picture filling the view
// (cropped to keep its shape) and flipped left to right, as a looking-glass shows the person.
class CameraPreview : public QWidget {
public:
    explicit CameraPreview(CameraMirror& mirror, double radius = 0, QWidget* parent = nullptr);
    ~CameraPreview() override;
    // The picture as this view draws it at a size: mirrored and aspect-filled; black without one.
    static QImage fill(const QImage& picture, QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CameraMirror& m_mirror;
    double m_radius;
    int m_observer = 0;
};

// The expanded island's looking-glass: the mirror in a rounded frame on the left (with "Only you
// see this" while the camera runs, or a request when access is missing), and on the right the
// title, the explanation, a picker when there are two cameras or more, and the next online
// meeting of the coming hour with Join. The camera runs only while the tab is on screen.
class IslandCamera : public QWidget {
public:
    // Opens the desktop's camera privacy settings.
    using OpenSettings = std::function<void()>;

    IslandCamera(FeatureHub& suite, CameraMirror& mirror, OpenSettings openSettings, QWidget* parent = nullptr);
    ~IslandCamera() override;

    CameraPreview* preview() const { return m_preview; }
    bool badgeShown() const;
    // The request view's title and button, empty while the picture shows.
    std::string askTitle() const;
    SmallAction* askButton() const { return m_askButton; }
    QComboBox* picker() const { return m_picker; }
    // The meeting row's event title, empty without the row.
    std::string meetingTitle() const { return m_meetingTitle; }
    SmallAction* joinButton() const { return m_join; }

    // The request button's caption and the texts, for the tests of each language.
    static std::string askTitle(CameraMirror::Access access);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void place();
    QRectF frameRect() const;

    FeatureHub& m_suite;
    CameraMirror& m_mirror;
    OpenSettings m_openSettings;
    int m_observer = 0;
    int m_calendarObserver = 0;
    CalendarFeed* m_calendar = nullptr;
    CameraPreview* m_preview = nullptr;
    QWidget* m_badge = nullptr;
    QWidget* m_ask = nullptr;
    SmallAction* m_askButton = nullptr;
    QWidget* m_texts = nullptr;
    QComboBox* m_picker = nullptr;
    QWidget* m_meeting = nullptr;
    SmallAction* m_join = nullptr;
    std::string m_meetingTitle;
    std::string m_builtFor;
    bool m_onScreen = false;
};

} // namespace pelmora
