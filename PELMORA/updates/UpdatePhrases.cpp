// SPDX-License-Identifier: MIT
#include "updates/UpdatePhrases.h"

#ifndef PELMORA_UPDATE_SITE
#define PELMORA_UPDATE_SITE "ostrel.cloud"
#endif

namespace pelmora::UpdatePhrases {

const Phrase title{"Updates", "Обновления", "Оновлення", "Mises à jour"};
const Phrase available{"PELMORA is out:", "Вышел PELMORA", "Вийшов PELMORA", "PELMORA est sorti :"};
const Phrase detail{"Installs in place and keeps your settings and permissions.",
                    "Встанет на место старого, настройки и разрешения сохранятся.",
                    "Стане на місце старого, налаштування й дозволи збережуться.",
                    "S’installe à la place de l’ancien, en gardant réglages et autorisations."};
const Phrase update{"Update", "Обновить", "Оновити", "Mettre à jour"};
const Phrase check{"Check", "Проверить", "Перевірити", "Vérifier"};
const Phrase checking{"Checking…", "Проверяю…", "Перевіряю…", "Vérification…"};
const Phrase upToDate{"You have the latest version", "У вас последняя версия", "У вас остання версія",
                      "Vous avez la dernière version"};
const Phrase downloading{"Downloading", "Скачиваю", "Завантажую", "Téléchargement de"};
const Phrase installing{"Installing — PELMORA will reopen", "Устанавливаю — PELMORA откроется заново",
                        "Встановлюю — PELMORA відкриється знову", "Installation — PELMORA va se rouvrir"};
const Phrase failed{"Couldn’t update. Try again later or download it from " PELMORA_UPDATE_SITE ".",
                    "Не получилось обновить. Попробуйте позже или скачайте с " PELMORA_UPDATE_SITE ".",
                    "Не вдалося оновити. Спробуйте пізніше або завантажте з " PELMORA_UPDATE_SITE ".",
                    "Mise à jour impossible. Réessayez plus tard ou téléchargez-le sur " PELMORA_UPDATE_SITE "."};
const Phrase offline{"No connection to the update server. Check that this computer is online, then try again.",
                     "Нет связи с сервером обновлений. Проверьте, что компьютер подключён к сети, и попробуйте снова.",
                     "Немає зв’язку із сервером оновлень. Перевірте, що комп’ютер під’єднано до мережі, і спробуйте знову.",
                     "Pas de connexion au serveur de mises à jour. Vérifiez que cet ordinateur est en ligne, puis réessayez."};
const Phrase notNewer{"Update refused: the downloaded copy is not the newer version the release announced. PELMORA is unchanged.",
                      "Обновление отклонено: скачанная копия — не та новая версия, что объявлена в выпуске. PELMORA не изменён.",
                      "Оновлення відхилено: завантажена копія — не та нова версія, що оголошена у випуску. PELMORA не змінено.",
                      "Mise à jour refusée : la copie téléchargée n’est pas la nouvelle version annoncée. PELMORA reste inchangé."};
const Phrase packaged{"PELMORA is updated the way it was installed: through your package manager.",
                      "PELMORA обновляется так же, как был установлен: через менеджер пакетов.",
                      "PELMORA оновлюється так само, як його встановлено: через менеджер пакунків.",
                      "PELMORA se met à jour comme il a été installé : par votre gestionnaire de paquets."};
const Phrase version{"Version", "Версия", "Версія", "Version"};

} // namespace pelmora::UpdatePhrases
