// SPDX-License-Identifier: MIT
// A small text window for the journeys, as a person's editor: one rich text field that takes
// Ctrl+V from the clipboard and quits on Ctrl+Q. It reports on standard output what it holds
// after every change ("text <the text, newlines as \n>", "bold <characters set in bold>") and
// "quit" when Ctrl+Q reached it, and "drag over X Y" (on the screen) once it has answered a drag
// held over it that it takes. Given HTML, it starts holding that, ready to be copied.
// Usage: journey_text_window TITLE [HTML]
#include <QApplication>
#include <QDragMoveEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int boldCharacters(const QTextDocument& document) {
    int bold = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontWeight() >= QFont::Bold)
                bold += it.fragment().length();
    return bold;
}

// Says where it took a drag only after its answer has gone out, on the next turn of the loop: a
// release that follows what it said reaches the drag's source after that answer.
class Edit : public QTextEdit {
protected:
    void dragMoveEvent(QDragMoveEvent* event) override {
        QTextEdit::dragMoveEvent(event);
        if (!event->isAccepted())
            return;
        const QPoint at = viewport()->mapToGlobal(event->position().toPoint());
        QTimer::singleShot(0, this, [at] { say("drag over " + std::to_string(at.x()) + " " + std::to_string(at.y())); });
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Edit edit;
    edit.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("notes"));
    edit.resize(500, 300);
    if (argc > 2)
        edit.setHtml(QString::fromUtf8(argv[2]));
    QObject::connect(&edit, &QTextEdit::textChanged, [&edit] {
        say("text " + edit.toPlainText().replace("\n", "\\n").toStdString());
        say("bold " + std::to_string(boldCharacters(*edit.document())));
    });
    QShortcut quit(QKeySequence(Qt::CTRL | Qt::Key_Q), &edit);
    QObject::connect(&quit, &QShortcut::activated, [] {
        say("quit");
        QApplication::quit();
    });
    edit.show();
    say("ready " + std::to_string(edit.winId()));
    return app.exec();
}
