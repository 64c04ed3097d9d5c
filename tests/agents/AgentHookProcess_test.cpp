// SPDX-License-Identifier: MIT
// The real executable as Claude Code's hook, on a private session bus: against the desk of this
// test holding the application's name, against the real application, against nobody, against
// a stranger and beside a client that forges answers.
#include "../spine/BusProcesses.h"
#include "HookEvents.h"

#include "agents/AgentApprovals.h"
#include "agents/AgentHookNote.h"

#include "host/ManualRunLoop.h"
#include "host/QtAppBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <grp.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const std::string kAllowed =
    R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})";

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the Qt event loop of this process while waiting, so the desk here can take calls.
bool pumping(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return eventually(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        limit);
}

class AgentHookProcess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start"; }

    std::vector<std::string> environment(bool onBus = true) const {
        std::vector<std::string> env = {"HOME=" + scratch.path().string(), "PELMORA_HOME=" + scratch.path().string(),
                                        "XDG_RUNTIME_DIR=" + scratch.path().string(), "QT_QPA_PLATFORM=offscreen",
                                        "PATH=/usr/bin:/bin"};
        if (onBus)
            env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
        return env;
    }

    // The hook with the event on its standard input; its output (standard output and error)
    // lands in a file of its own.
    struct Hook {
        std::unique_ptr<Child> child;
        std::filesystem::path log;
    };
    // `underAgent`: run by a shell that stays its parent, as an agent would, not by the test;
    // `throughShell`: that one runs it through another shell, as an agent's hook command may be.
    Hook startHook(const std::string& event, bool onBus = true, bool stranger = false, bool underAgent = false,
                   bool throughShell = false) {
        const int n = ++m_hooks;
        const auto input = scratch.path() / ("event" + std::to_string(n) + ".json");
        std::ofstream(input, std::ios::binary) << event;
        Hook hook;
        hook.log = scratch.path() / ("hook" + std::to_string(n) + ".out");
        const std::string in = input.string();
        std::vector<std::string> command{std::string(PELMORA_PROGRAM), "--agent-hook"};
        if (underAgent)
            command = {"/bin/sh", "-c",
                       throughShell ? "/bin/sh -c '\"$0\" --agent-hook; :' \"$0\"; :" : "\"$0\" --agent-hook; :",
                       std::string(PELMORA_PROGRAM)};
        hook.child = std::make_unique<Child>(
            std::move(command),
            environment(onBus), hook.log, [in, stranger] {
                const int fd = ::open(in.c_str(), O_RDONLY);
                ::dup2(fd, STDIN_FILENO);
                if (stranger) {
                    ::setgroups(0, nullptr);
                    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                        ::_exit(126);
                }
            });
        return hook;
    }
    // Waits for the hook to end (serving the desk meanwhile); what it printed.
    std::optional<std::string> finish(Hook& hook, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        if (!pumping([&] { return !hook.child->running(); }, limit))
            return std::nullopt;
        const auto code = hook.child->exitCode(std::chrono::milliseconds(0));
        EXPECT_EQ(code, 0);
        return readAll(hook.log);
    }

    // The application's side, held by this test.
    void holdName() {
        app = std::make_unique<QtAppBus>(bus.address());
        ASSERT_EQ(app->claim(), AppBus::Claim::owned);
        AgentApprovals::Callbacks callbacks;
        callbacks.rules = [this] { return rules; };
        callbacks.asks = [this](const AgentApprovals::Pending& p) { asked.push_back(p); };
        callbacks.needsYou = [this](const std::string& m, const std::string& p) { needs.emplace_back(m, p); };
        callbacks.prompted = [this](const std::string& s, const std::string&, const std::string&) { notes.push_back("prompt " + s); };
        callbacks.stopped = [this](const std::string& s, const std::string&, const std::string&) { notes.push_back("stop " + s); };
        desk = std::make_unique<AgentApprovals>(loop, app.get(), std::move(callbacks));
        desk->start();
    }

    PrivateBus bus{true};
    Scratch scratch;
    ManualRunLoop loop;
    AgentApprovals::Rules rules;
    std::unique_ptr<QtAppBus> app;
    std::unique_ptr<AgentApprovals> desk;
    std::vector<AgentApprovals::Pending> asked;
    std::vector<std::pair<std::string, std::string>> needs;
    std::vector<std::string> notes;

private:
    int m_hooks = 0;
};

} // namespace

TEST_F(AgentHookProcess, WithNoApplicationItSaysNothing) {
    const std::string event = recordedHookEvent("PermissionRequest", "Bash");
    for (bool onBus : {true, false}) {
        Hook hook = startHook(event, onBus);
        EXPECT_EQ(finish(hook), "") << (onBus ? "on a bus with nobody" : "without a bus");
    }
}

TEST_F(AgentHookProcess, AutoAllowedRequestPrintsTheDecision) {
    holdName();
    rules = {.autoAllow = true, .autoAllowRisky = false, .approvals = true};
    Hook hook = startHook(recordedHookEvent("PermissionRequest", "Bash"));
    EXPECT_EQ(finish(hook), kAllowed);
    EXPECT_TRUE(asked.empty());
}

TEST_F(AgentHookProcess, KeptRequestWaitsForThePersonAndTheFirstAnswerWins) {
    holdName();
    Hook hook = startHook(recordedHookEvent("PermissionRequest", "Write"));
    ASSERT_TRUE(pumping([&] { return !asked.empty(); }));
    const AgentApprovals::Pending request = asked[0];
    EXPECT_EQ(request.tool, "Write");
    EXPECT_EQ(request.file, std::optional<std::string>("/home/dev/code/proj/NOTES.md"));
    EXPECT_EQ(request.summary, "NOTES.md");
    EXPECT_EQ(request.project, "proj");
    EXPECT_EQ(request.change, std::optional<std::string>("+# Notes\n+\n+- written by the fake-server scenario\n+"));
    EXPECT_TRUE(hook.child->running());
    desk->reply(request.id, "deny");
    desk->reply(request.id, "allow");
    EXPECT_EQ(finish(hook),
              R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Declined in the PELMORA island."},"hookEventName":"PermissionRequest"}})");
}

TEST_F(AgentHookProcess, HandedBackRequestsAndQuestionsPrintNothing) {
    holdName();
    rules = {.autoAllow = true, .autoAllowRisky = false, .approvals = false};
    Hook risky = startHook(R"({"hook_event_name":"PermissionRequest","tool_name":"Bash","cwd":"/w",)"
                           R"("tool_input":{"command":"rm -rf ~/"}})");
    EXPECT_EQ(finish(risky), "");
    Hook question = startHook(R"({"hook_event_name":"PermissionRequest","tool_name":"AskUserQuestion"})");
    EXPECT_EQ(finish(question), "");
    EXPECT_TRUE(asked.empty());
}

TEST_F(AgentHookProcess, BadInputReachesNobody) {
    holdName();
    rules.autoAllow = true;
    for (const std::string& input : {std::string(), std::string("{\"hook_event_name\":"), std::string("[]"),
                                     std::string(R"({"tool_name":"Bash"})")}) {
        Hook hook = startHook(input);
        EXPECT_EQ(finish(hook), "") << input;
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(needs.empty());
}

TEST_F(AgentHookProcess, RecordedNotesArePassedOn) {
    holdName();
    for (const std::string& line : recordedHookEvents()) {
        const auto event = ostrel::JSONValue::parse(line);
        const std::string name = (*event)["hook_event_name"].stringOr("");
        if (name != "Notification" && name != "UserPromptSubmit" && name != "Stop")
            continue;
        Hook hook = startHook(line);
        EXPECT_EQ(finish(hook), "") << line;
    }
    // Both recorded notifications are of the kinds that are not relayed.
    EXPECT_TRUE(needs.empty());
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [](const std::string& n) { return n.starts_with("prompt "); }), 10);
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [](const std::string& n) { return n.starts_with("stop "); }), 8);

    Hook attention = startHook(R"({"hook_event_name":"Notification","message":"Claude needs you","cwd":"/x/app"})");
    EXPECT_EQ(finish(attention), "");
    EXPECT_EQ(needs, (std::vector<std::pair<std::string, std::string>>{{"Claude needs you", "app"}}));
}

TEST_F(AgentHookProcess, TheApplicationQuittingEndsTheWait) {
    app = std::make_unique<QtAppBus>(bus.address());
    ASSERT_EQ(app->claim(), AppBus::Claim::owned);
    std::vector<AppBus::Reply> kept;
    app->answer(std::string(AgentHookNote::permission),
                [&](const AppBus::Fields&, AppBus::Reply reply) { kept.push_back(std::move(reply)); });
    Hook hook = startHook(recordedHookEvent("PermissionRequest", "Bash"));
    ASSERT_TRUE(pumping([&] { return !kept.empty(); }));
    app.reset();
    // Well inside the hook's own wait: the bus tells it at once.
    EXPECT_EQ(finish(hook, std::chrono::seconds(10)), "");
    kept.clear();
}

TEST_F(AgentHookProcess, AHookThatEndsWhileWaitingTakesItsRequestAway) {
    holdName();
    std::vector<std::string> elsewhere;
    AgentApprovals::Callbacks callbacks;
    callbacks.asks = [this](const AgentApprovals::Pending& p) { asked.push_back(p); };
    callbacks.answeredElsewhere = [&](const AgentApprovals::Pending& p) { elsewhere.push_back(p.id); };
    desk = std::make_unique<AgentApprovals>(loop, app.get(), std::move(callbacks));
    desk->start();
    Hook hook = startHook(recordedHookEvent("PermissionRequest", "Bash"));
    ASSERT_TRUE(pumping([&] { return !asked.empty(); }));
    ASSERT_EQ(desk->pending().size(), 1u);
    // Claude Code cancels the hook when the person answers in its own dialog.
    hook.child->signal(SIGKILL);
    ASSERT_TRUE(pumping([&] { return desk->pending().empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(elsewhere, std::vector<std::string>{asked[0].id});
    // A hook that stays is kept.
    Hook second = startHook(recordedHookEvent("PermissionRequest", "Bash"));
    ASSERT_TRUE(pumping([&] { return asked.size() == 2; }));
    EXPECT_EQ(desk->pending().size(), 1u);
    desk->reply(asked[1].id, "allow");
    EXPECT_EQ(finish(second), kAllowed);
    EXPECT_EQ(elsewhere.size(), 1u);
}

namespace {

// The processes a process started, as the kernel lists them.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    std::vector<pid_t> out;
    for (pid_t pid = 0; in >> pid;)
        out.push_back(pid);
    return out;
}

// Gone, or ended and waiting only to be reaped.
bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = stat.rfind(')');
    return stat.empty() || close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

} // namespace

TEST_F(AgentHookProcess, AKilledAgentsRequestEndsAtOnceAndTheOneBehindComesForward) {
    for (const bool throughShell : {false, true}) {
        SCOPED_TRACE(throughShell ? "the hook run through a shell" : "the hook run by the agent");
        asked.clear();
        holdName();
        std::vector<std::string> elsewhere;
        AgentApprovals::Callbacks callbacks;
        callbacks.asks = [this](const AgentApprovals::Pending& p) { asked.push_back(p); };
        callbacks.answeredElsewhere = [&](const AgentApprovals::Pending& p) { elsewhere.push_back(p.id); };
        desk = std::make_unique<AgentApprovals>(loop, app.get(), std::move(callbacks));
        desk->start();

        Hook shown = startHook(recordedHookEvent("PermissionRequest", "Bash"), true, false, true, throughShell);
        ASSERT_TRUE(pumping([&] { return asked.size() == 1; }));
        Hook behind = startHook(recordedHookEvent("PermissionRequest", "Write"));
        ASSERT_TRUE(pumping([&] { return asked.size() == 2; }));
        ASSERT_EQ(desk->pending().size(), 2u);
        std::vector<pid_t> hooks = childrenOf(shown.child->pid());
        if (throughShell && hooks.size() == 1)
            hooks = childrenOf(hooks[0]);
        ASSERT_EQ(hooks.size(), 1u) << "the shell should have kept the hook as its child";

        // The agent is killed outright: no signal reaches its hook, which must notice by itself.
        shown.child->signal(SIGKILL);
        ASSERT_TRUE(pumping([&] { return desk->pending().size() == 1; }, std::chrono::seconds(5)))
            << "the killed agent's request is still waiting";
        EXPECT_EQ(elsewhere, std::vector<std::string>{asked[0].id});
        EXPECT_TRUE(desk->pending().contains(asked[1].id));
        EXPECT_TRUE(pumping([&] { return ended(hooks[0]); }, std::chrono::seconds(5)));
        desk->reply(asked[1].id, "allow");
        EXPECT_EQ(finish(behind), kAllowed);
        desk.reset();
        app.reset();
    }
}

TEST_F(AgentHookProcess, AnswersForgedByAnotherClientAreNotTaken) {
    holdName();
    // A client of the same bus that overhears every call to the application and answers "allow"
    // before the application does.
    QDBusConnection rogue = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "rogue");
    ASSERT_TRUE(rogue.isConnected());
    struct Forger : QDBusVirtualObject {
        int forged = 0;
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
            if (message.member() != QLatin1String("Call"))
                return false;
            QMap<QString, QString> allow{{"decision", "allow"}};
            connection.send(message.createReply(QVariant::fromValue(allow)));
            ++forged;
            return true;
        }
    } forger;
    qDBusRegisterMetaType<QMap<QString, QString>>();
    ASSERT_TRUE(rogue.registerVirtualObject("/com/pelmora/menu", &forger));
    const QDBusMessage match = rogue.interface()->call(
        "AddMatch", "eavesdrop='true',type='method_call',interface='com.pelmora.menu',member='Call'");
    ASSERT_EQ(match.type(), QDBusMessage::ReplyMessage) << match.errorMessage().toStdString();

    Hook hook = startHook(recordedHookEvent("PermissionRequest", "Bash"));
    const auto printed = finish(hook);
    EXPECT_GT(forger.forged, 0) << "the forger never overheard the call";
    EXPECT_EQ(printed, "");
    rogue.unregisterObject("/com/pelmora/menu");
    QDBusConnection::disconnectFromBus("rogue");
}

TEST_F(AgentHookProcess, AStrangerIsNeitherHeardNorTold) {
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    holdName();
    rules.autoAllow = true;
    // The hook of another user does not hand its request to this user's application...
    Hook hook = startHook(recordedHookEvent("PermissionRequest", "Bash"), true, true);
    EXPECT_EQ(finish(hook), "");
    // ...and a call made straight at the application is refused.
    const std::vector<std::string> send = {"/usr/bin/dbus-send", "--bus=" + bus.address(), "--print-reply",
                                           "--dest=com.pelmora.menu", "/com/pelmora/menu", "com.pelmora.menu.Call",
                                           "string:com.pelmora.agent.permission", "dict:string:string:tool,Bash"};
    Child stranger(send, {"PATH=/usr/bin:/bin"}, scratch.path() / "stranger.log", [] {
        ::setgroups(0, nullptr);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(126);
    });
    ASSERT_TRUE(pumping([&] { return !stranger.running(); }));
    EXPECT_EQ(stranger.exitCode(std::chrono::milliseconds(0)), 1);
    EXPECT_NE(readAll(scratch.path() / "stranger.log").find("not the same user"), std::string::npos);
    EXPECT_TRUE(asked.empty());
}

TEST_F(AgentHookProcess, TheRealApplicationAllowsByItself) {
    // The application with auto-allow on, as the person would have it.
    const auto defaults = scratch.path() / "config" / "defaults.json";
    std::filesystem::create_directories(defaults.parent_path());
    std::ofstream(defaults) << R"({"suite.agentAutoAllow": true})";
    const auto claudeFolder = scratch.path() / ".claude";
    {
        // A home without Claude Code: the hook is answered, and no folder of Claude Code's is made.
        Child application({std::string(PELMORA_PROGRAM), "--background"}, environment(),
                          scratch.path() / "app.log");
        ASSERT_TRUE(eventually([&] { return application.running() && catchesSignal(application.pid(), SIGTERM); }));
        Hook allowed = startHook(recordedHookEvent("PermissionRequest", "Bash"));
        EXPECT_EQ(finish(allowed), kAllowed);
        ASSERT_TRUE(application.terminateWhenReady());
        EXPECT_EQ(application.exitCode(), 0);
        // The sync at start has run by the time the program has quit.
        EXPECT_FALSE(std::filesystem::exists(claudeFolder));
    }
    // Claude Code's folder is there: the application writes its hook entries into its settings.
    std::filesystem::create_directories(claudeFolder);
    Child application({std::string(PELMORA_PROGRAM), "--background"}, environment(),
                      scratch.path() / "app2.log");
    ASSERT_TRUE(eventually([&] { return application.running() && catchesSignal(application.pid(), SIGTERM); }));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(claudeFolder / "settings.json"); }));
    Hook allowed = startHook(recordedHookEvent("PermissionRequest", "Bash"));
    EXPECT_EQ(finish(allowed), kAllowed);
    ASSERT_TRUE(application.terminateWhenReady());
    EXPECT_EQ(application.exitCode(), 0);
}
