// SPDX-License-Identifier: MIT
#include "tools/GLQuestion.h"

#include <Base/Files.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>

#include <system_error>

#include <unistd.h>

namespace pelmora::glquestion {

GLAnswer here() {
    GLAnswer found;
    QOpenGLContext context;
    if (!context.create())
        return found;
    QOffscreenSurface surface;
    surface.create();
    if (!context.makeCurrent(&surface))
        return found;
    found.available = true;
    if (const auto* name = context.functions()->glGetString(GL_RENDERER))
        found.renderer = reinterpret_cast<const char*>(name);
    context.doneCurrent();
    return found;
}

std::string told(const GLAnswer& answer) {
    if (!answer.available)
        return "none\n";
    std::string line = answer.renderer;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return "gl " + line + "\n";
}

GLAnswer fromTold(std::string_view output) {
    GLAnswer answer;
    const auto end = output.find('\n');
    if (end == std::string_view::npos)
        return answer;
    const std::string_view line = output.substr(0, end);
    if (line.substr(0, 3) != "gl ")
        return answer;
    answer.available = true;
    answer.renderer = std::string(line.substr(3));
    return answer;
}

std::filesystem::path shippedProbe() { return base::shippedProgram(programName); }

GLAnswer ask(const std::filesystem::path& probe, std::chrono::milliseconds wait) {
    if (probe.empty())
        return here();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The platform this program runs on, however it was chosen.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QString::fromStdString(probe.string()), {});
    if (!child.waitForStarted(int(wait.count())))
        return {};
    if (!child.waitForFinished(int(wait.count()))) {
        child.kill();
        child.waitForFinished(1000);
        return {};
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return {};
    const QByteArray output = child.readAllStandardOutput();
    return fromTold(std::string_view(output.constData(), std::size_t(output.size())));
}

} // namespace pelmora::glquestion
