// SPDX-License-Identifier: MIT
#include "spine/SessionLimits.h"

namespace pelmora::SessionLimits {

namespace {

constexpr Phrase kIsland{
    "In a Wayland session the island is an X11 window on XWayland: the desktop may put other windows over it.",
    "В сеансе Wayland островок — окно X11 в XWayland: рабочий стол может закрыть его другими окнами.",
    "У сеансі Wayland острівець — вікно X11 у XWayland: робочий стіл може закрити його іншими вікнами.",
    "Dans une session Wayland, l’îlot est une fenêtre X11 sur XWayland : le bureau peut le couvrir d’autres fenêtres."};
constexpr Phrase kWindows{
    "In a Wayland session only programs running on XWayland can be switched, snapped or previewed; native Wayland "
    "windows stay out of reach.",
    "В сеансе Wayland переключать, раскладывать и показывать можно только программы в XWayland; окна Wayland "
    "недоступны.",
    "У сеансі Wayland перемикати, розкладати й показувати можна лише програми в XWayland; вікна Wayland "
    "недоступні.",
    "Dans une session Wayland, seuls les programmes sur XWayland peuvent être changés, ancrés ou prévisualisés ; les "
    "fenêtres Wayland natives restent hors de portée."};
constexpr Phrase kClipboard{
    "In a Wayland session copies reach the history through XWayland’s bridge, without the name of the Wayland program "
    "that copied; the keys work only while a PELMORA window has the keyboard.",
    "В сеансе Wayland копии попадают в историю через мост XWayland, без имени программы Wayland, которая "
    "копировала; сочетания работают, только пока клавиатура у окна PELMORA.",
    "У сеансі Wayland копії потрапляють в історію через міст XWayland, без назви програми Wayland, що копіювала; "
    "сполучення працюють, лише поки клавіатура у вікна PELMORA.",
    "Dans une session Wayland, les copies arrivent dans l’historique par le pont de XWayland, sans le nom du programme "
    "Wayland qui a copié ; les raccourcis ne marchent que si une fenêtre de PELMORA a le clavier."};
constexpr Phrase kClipboardBridge{
    "In a Wayland session copies reach the history through XWayland’s bridge, without the name of the Wayland program "
    "that copied.",
    "В сеансе Wayland копии попадают в историю через мост XWayland, без имени программы Wayland, которая "
    "копировала.",
    "У сеансі Wayland копії потрапляють в історію через міст XWayland, без назви програми Wayland, що копіювала.",
    "Dans une session Wayland, les copies arrivent dans l’historique par le pont de XWayland, sans le nom du programme "
    "Wayland qui a copié."};
constexpr Phrase kKeys{
    "In a Wayland session these keys work only while a PELMORA window has the keyboard.",
    "В сеансе Wayland эти сочетания работают, только пока клавиатура у окна PELMORA.",
    "У сеансі Wayland ці сполучення працюють, лише поки клавіатура у вікна PELMORA.",
    "Dans une session Wayland, ces raccourcis ne marchent que si une fenêtre de PELMORA a le clavier."};
constexpr Phrase kFaceUnlock{
    "In a Wayland session the lock screen belongs to the desktop: Face Unlock cannot type the password there.",
    "В сеансе Wayland экран блокировки принадлежит рабочему столу: вход по лицу не может ввести там пароль.",
    "У сеансі Wayland екран блокування належить робочому столу: вхід за обличчям не може ввести там пароль.",
    "Dans une session Wayland, l’écran verrouillé appartient au bureau : le déverrouillage facial ne peut pas y taper "
    "le mot de passe."};

constexpr Phrase kOverview{
    "This is a Wayland session of %@: PELMORA runs through XWayland, and the features marked below need an X11 "
    "session. %@",
    "Это сеанс Wayland (%@): PELMORA работает через XWayland, а отмеченным ниже функциям нужен сеанс X11. %@",
    "Це сеанс Wayland (%@): PELMORA працює через XWayland, а позначеним нижче функціям потрібен сеанс X11. %@",
    "C’est une session Wayland de %@ : PELMORA passe par XWayland, et les fonctions signalées plus bas ont besoin "
    "d’une session X11. %@"};
constexpr Phrase kOverviewUnnamed{
    "This is a Wayland session: PELMORA runs through XWayland, and the features marked below need an X11 session. %@",
    "Это сеанс Wayland: PELMORA работает через XWayland, а отмеченным ниже функциям нужен сеанс X11. %@",
    "Це сеанс Wayland: PELMORA працює через XWayland, а позначеним нижче функціям потрібен сеанс X11. %@",
    "C’est une session Wayland : PELMORA passe par XWayland, et les fonctions signalées plus bas ont besoin d’une "
    "session X11. %@"};
constexpr Phrase kNoXWayland{
    "This Wayland session has no XWayland, which PELMORA needs for its panel, island and keys: install the package "
    "xwayland and log in again. %@",
    "В этом сеансе Wayland нет XWayland, а он нужен PELMORA для панели, островка и сочетаний: установите пакет "
    "xwayland и войдите снова. %@",
    "У цьому сеансі Wayland немає XWayland, а він потрібен PELMORA для панелі, острівця й сполучень: установіть "
    "пакет xwayland і увійдіть знову. %@",
    "Cette session Wayland n’a pas XWayland, dont PELMORA a besoin pour son panneau, son îlot et ses raccourcis : "
    "installez le paquet xwayland et reconnectez-vous. %@"};
constexpr Phrase kGnomeOnXorg{
    "For an X11 session, log out and choose \"GNOME on Xorg\" under the gear on the login screen.",
    "Для сеанса X11 выйдите и выберите «GNOME on Xorg» под шестерёнкой на экране входа.",
    "Для сеансу X11 вийдіть і виберіть «GNOME on Xorg» під шестернею на екрані входу.",
    "Pour une session X11, déconnectez-vous et choisissez « GNOME on Xorg » sous la roue dentée de l’écran de "
    "connexion."};
constexpr Phrase kPlasmaX11{
    "For an X11 session, log out and choose \"Plasma (X11)\" on the login screen.",
    "Для сеанса X11 выйдите и выберите «Plasma (X11)» на экране входа.",
    "Для сеансу X11 вийдіть і виберіть «Plasma (X11)» на екрані входу.",
    "Pour une session X11, déconnectez-vous et choisissez « Plasma (X11) » sur l’écran de connexion."};
constexpr Phrase kAnyX11{
    "For an X11 session, log out and choose one on the login screen, such as \"GNOME on Xorg\".",
    "Для сеанса X11 выйдите и выберите его на экране входа, например «GNOME on Xorg».",
    "Для сеансу X11 вийдіть і виберіть його на екрані входу, наприклад «GNOME on Xorg».",
    "Pour une session X11, déconnectez-vous et choisissez-en une sur l’écran de connexion, comme « GNOME on Xorg »."};

} // namespace

constexpr Phrase panelWindow{
    "In a Wayland session the panel is an X11 window on XWayland: it opens where the desktop lets it, and other "
    "windows may cover it.",
    "В сеансе Wayland панель — окно X11 в XWayland: она открывается там, где позволяет рабочий стол, и другие окна "
    "могут её закрыть.",
    "У сеансі Wayland панель — вікно X11 у XWayland: вона відкривається там, де дозволяє робочий стіл, і інші вікна "
    "можуть її закрити.",
    "Dans une session Wayland, le panneau est une fenêtre X11 sur XWayland : il s’ouvre là où le bureau le permet, "
    "et d’autres fenêtres peuvent le couvrir."};
constexpr Phrase noScreenCast{
    "No screen recording service answers in this Wayland session: install xdg-desktop-portal with your desktop’s "
    "portal, and gstreamer1.0-tools, gstreamer1.0-pipewire, gstreamer1.0-plugins-good and "
    "gstreamer1.0-plugins-ugly.",
    "В этом сеансе Wayland не отвечает служба записи экрана: установите xdg-desktop-portal с порталом вашего "
    "рабочего стола, а также gstreamer1.0-tools, gstreamer1.0-pipewire, gstreamer1.0-plugins-good и "
    "gstreamer1.0-plugins-ugly.",
    "У цьому сеансі Wayland не відповідає служба запису екрана: установіть xdg-desktop-portal з порталом вашого "
    "робочого столу, а також gstreamer1.0-tools, gstreamer1.0-pipewire, gstreamer1.0-plugins-good і "
    "gstreamer1.0-plugins-ugly.",
    "Aucun service d’enregistrement de l’écran ne répond dans cette session Wayland : installez xdg-desktop-portal "
    "avec le portail de votre bureau, ainsi que gstreamer1.0-tools, gstreamer1.0-pipewire, "
    "gstreamer1.0-plugins-good et gstreamer1.0-plugins-ugly."};
constexpr Phrase recordingRefused{
    "The desktop did not allow the screen recording. Nothing was recorded; try again when you want one.",
    "Рабочий стол не разрешил запись экрана. Ничего не записано; попробуйте снова, когда она понадобится.",
    "Робочий стіл не дозволив запис екрана. Нічого не записано; спробуйте знову, коли він знадобиться.",
    "Le bureau n’a pas autorisé l’enregistrement de l’écran. Rien n’a été enregistré ; réessayez quand vous en "
    "voulez un."};
constexpr Phrase screenshotRefused{
    "The desktop did not allow the screenshot. Nothing was saved; try again when you want one.",
    "Рабочий стол не разрешил снимок. Ничего не сохранено; попробуйте снова, когда он понадобится.",
    "Робочий стіл не дозволив знімок. Нічого не збережено; спробуйте знову, коли він знадобиться.",
    "Le bureau n’a pas autorisé la capture. Rien n’a été enregistré ; réessayez quand vous en voulez une."};
constexpr Phrase noScreenshotPortal{
    "No screenshot service answers in this Wayland session: install xdg-desktop-portal and your desktop’s portal "
    "(xdg-desktop-portal-gnome on GNOME).",
    "В этом сеансе Wayland не отвечает служба снимков: установите xdg-desktop-portal и портал вашего рабочего стола "
    "(xdg-desktop-portal-gnome в GNOME).",
    "У цьому сеансі Wayland не відповідає служба знімків: установіть xdg-desktop-portal і портал вашого робочого "
    "столу (xdg-desktop-portal-gnome у GNOME).",
    "Aucun service de capture ne répond dans cette session Wayland : installez xdg-desktop-portal et le portail de "
    "votre bureau (xdg-desktop-portal-gnome sous GNOME)."};

constexpr Phrase shortcutsRefused{
    "The desktop did not give PELMORA its shortcuts, or took them back: they work only while a PELMORA window has "
    "the keyboard. Allow them in the desktop’s keyboard settings and start PELMORA again.",
    "Рабочий стол не дал PELMORA её сочетания клавиш или забрал их: они работают, только пока клавиатура у окна "
    "PELMORA. Разрешите их в настройках клавиатуры рабочего стола и запустите PELMORA снова.",
    "Робочий стіл не дав PELMORA її сполучення клавіш або забрав їх: вони працюють, лише поки клавіатура у вікна "
    "PELMORA. Дозвольте їх у налаштуваннях клавіатури робочого столу й запустіть PELMORA знову.",
    "Le bureau n’a pas donné ses raccourcis à PELMORA, ou les a repris : ils ne marchent que si une fenêtre de PELMORA "
    "a le clavier. Autorisez-les dans les réglages du clavier du bureau et relancez PELMORA."};
constexpr Phrase shortcutsUnanswered{
    "The desktop’s shortcut service did not answer: PELMORA’s shortcuts work only while one of its windows has the "
    "keyboard.",
    "Служба сочетаний клавиш рабочего стола не ответила: сочетания PELMORA работают, только пока клавиатура у её "
    "окна.",
    "Служба сполучень клавіш робочого столу не відповіла: сполучення PELMORA працюють, лише поки клавіатура у її "
    "вікна.",
    "Le service de raccourcis du bureau n’a pas répondu : les raccourcis de PELMORA ne marchent que si une de ses "
    "fenêtres a le clavier."};

std::optional<Phrase> forGroup(std::string_view group, const DesktopSession& session, bool keysThroughDesktop) {
    if (!session.wayland())
        return std::nullopt;
    if (group == "island")
        return kIsland;
    if (group == "windows")
        return kWindows;
    if (group == "clipboard")
        return keysThroughDesktop ? kClipboardBridge : kClipboard;
    if (group == "commands" || group == "sound" || group == "assistant") {
        if (keysThroughDesktop)
            return std::nullopt;
        return kKeys;
    }
    if (group == "faceUnlock")
        return kFaceUnlock;
    return std::nullopt;
}

const Phrase& howToGetX11(const DesktopSession& session) {
    switch (session.compositor) {
    case DesktopSession::Compositor::gnome:
        return kGnomeOnXorg;
    case DesktopSession::Compositor::kde:
        return kPlasmaX11;
    default:
        return kAnyX11;
    }
}

std::string overview(const DesktopSession& session) {
    if (!session.wayland())
        return {};
    const std::string how(howToGetX11(session).text());
    if (session.lacksXWayland())
        return kNoXWayland(how);
    if (session.compositor == DesktopSession::Compositor::unknown)
        return kOverviewUnnamed(how);
    return kOverview(session.compositorName(), how);
}

} // namespace pelmora::SessionLimits
