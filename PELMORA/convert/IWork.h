// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FileConvert.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Pages, Numbers and Keynote documents, exported by the app that made them through an
// AppleScript run by "osascript" where a host finds the app; else (always on Linux, where none of
// the apps runs) read by LibreOffice's Writer, Calc or Impress through libetonyek and written in
// the format asked for. Without the part of LibreOffice that reads the kind, or without
// libetonyek, the failure names the package to install.
namespace pelmora::IWork {

enum class App { pages, numbers, keynote };

std::string_view rawValue(App app);
std::optional<App> appNamed(std::string_view name);
std::optional<App> appOf(FileKind kind);
// "com.apple.<Name>", then "com.apple.iWork.<Name>".
std::vector<std::string> bundleIDs(App app);
// The app's page in the App Store ("macappstore:" scheme).
std::optional<std::string> store(App app);

// What an export needs of the system; tests and the default below fill it.
struct Host {
    // The first of the app's identifiers an application is installed under.
    std::function<std::optional<std::string>(App)> installed;
    // Opens an address in another program (the store page, the Automation settings).
    std::function<void(const std::string&)> open;
    // Runs the script with osascript and the time limit; nothing when it cannot start.
    struct Output {
        int status = 0;
        std::string text;
    };
    std::function<std::optional<Output>(const std::string& script, std::chrono::seconds limit)> run;
};

// Linux: no app is installed, nothing is opened, scripts run with "osascript" on the PATH.
Host systemHost();
void setHost(Host host);

std::string script(const std::filesystem::path& source, const std::filesystem::path& target, FileFormat format,
                   App app, std::optional<std::string> id = std::nullopt, bool options = true);

// The package whose LibreOffice part reads the app's documents ("libreoffice-calc" for Numbers).
std::string officePackage(App app);
// LibreOffice's export of the document, without any app: `target` written.
Converted<void> officeExport(const std::filesystem::path& source, const std::filesystem::path& target, FileFormat format,
                             App app);

// The output actually written: `target`, or `target` without its extension.
Converted<std::filesystem::path> exportDocument(const std::filesystem::path& source, const std::filesystem::path& target,
                                                FileFormat format);

} // namespace pelmora::IWork
