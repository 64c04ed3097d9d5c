// SPDX-License-Identifier: MIT
#pragma once

#include "panel/AppModel.h"
#include "spine/SettingsDefaults.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPermissions.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora::test {

// A panel model on virtual time over defaults and permissions in memory.
class PanelFixture : public ::testing::Test {
protected:
    PanelFixture() {
        SettingsDefaults::setStore(&store);
        permissions.trusted = true;
        permissions.preflight = true;
        model = std::make_unique<AppModel>(AppModel::Hosts{loop, store, nullptr, {"PELMORA"}, "1.2", nullptr, {}, &permissions}, false);
    }
    ~PanelFixture() override {
        model.reset();
        SettingsDefaults::setStore(nullptr);
    }

    // Runs what the views scheduled for after the current event.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    static void click(QWidget* widget, QPoint at = {5, 5}) {
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
        QCoreApplication::sendEvent(widget, &release);
    }

    MemoryDefaults store;
    ManualRunLoop loop;
    MemoryPermissions permissions;
    std::unique_ptr<AppModel> model;
};

} // namespace pelmora::test
