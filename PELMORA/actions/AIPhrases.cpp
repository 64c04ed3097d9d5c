// SPDX-License-Identifier: MIT
#include "actions/AIService.h"

namespace pelmora::AIPhrases {

const Phrase title("AI for actions", "ИИ для действий", "ШІ для дій", "IA pour les actions");
const Phrase detail(
    "Summarize, translate, rewrite and ask about what you select. Uses your own API key; nothing is sent until you add one.",
    "Пересказ, перевод, правка и вопросы о выделенном. Работает на вашем API-ключе: без ключа ничего никуда не отправляется.",
    "Переказ, переклад, правка й питання про виділене. Працює на вашому API-ключі: без ключа нічого нікуди не надсилається.",
    "Résumer, traduire, réécrire et interroger la sélection. Avec votre propre clé API : rien n’est envoyé sans clé.");
const Phrase service("Service", "Сервис", "Сервіс", "Service");
const Phrase custom("Custom address", "Свой адрес", "Своя адреса", "Adresse perso");
const Phrase addressHint("Any server: OpenAI, Claude, Gemini, Groq, Ollama…",
                         "Любой сервер: OpenAI, Claude, Gemini, Groq, Ollama…",
                         "Будь-який сервер: OpenAI, Claude, Gemini, Groq, Ollama…",
                         "N’importe quel serveur : OpenAI, Claude, Gemini, Groq, Ollama…");
const Phrase key("API key", "API-ключ", "API-ключ", "Clé API");
const Phrase keyPlaceholder("Paste your key", "Вставьте ключ", "Вставте ключ", "Collez votre clé");
const Phrase keySaved("Key saved in the keyring", "Ключ сохранён в связке ключей", "Ключ збережено у вʼязці ключів",
                      "Clé enregistrée dans le trousseau");
const Phrase save("Save", "Сохранить", "Зберегти", "Enregistrer");
const Phrase remove("Remove key", "Удалить ключ", "Видалити ключ", "Supprimer la clé");
const Phrase model("Model", "Модель", "Модель", "Modèle");
const Phrase modelPlaceholder("gpt-…, llama3.1, mistral…", "gpt-…, llama3.1, mistral…", "gpt-…, llama3.1, mistral…",
                              "gpt-…, llama3.1, mistral…");
const Phrase address("Server address", "Адрес сервера", "Адреса сервера", "Adresse du serveur");
const Phrase test("Test", "Проверить", "Перевірити", "Tester");
const Phrase works("Works", "Работает", "Працює", "Ça marche");
const Phrase needsKey("Add your AI key in Settings → AI for actions.", "Добавьте ключ ИИ: Настройки → ИИ для действий.",
                      "Додайте ключ ШІ: Налаштування → ШІ для дій.",
                      "Ajoutez votre clé IA : Réglages → IA pour les actions.");
const Phrase needsModel("Choose a model in Settings → AI for actions.", "Укажите модель: Настройки → ИИ для действий.",
                        "Вкажіть модель: Налаштування → ШІ для дій.",
                        "Choisissez un modèle : Réglages → IA pour les actions.");
const Phrase badKey("The API key was refused.", "API-ключ не принят.", "API-ключ не прийнято.", "La clé API a été refusée.");
const Phrase badModel("This model or address wasn’t found.", "Модель или адрес не найдены.", "Модель або адресу не знайдено.",
                      "Modèle ou adresse introuvable.");
const Phrase badAddress("The server address isn’t valid.", "Неверный адрес сервера.", "Неправильна адреса сервера.",
                        "Adresse du serveur invalide.");
// Short enough for the two lines the AI card's test row gives an outcome.
const Phrase plainHTTPElsewhere("Unencrypted http is only for this computer: use https, or an SSH tunnel to localhost.",
                                "http без шифрования — лишь для этого компьютера: https или SSH-туннель.",
                                "http без шифрування — лише для цього комп’ютера: https або SSH-тунель.",
                                "Le http non chiffré est réservé à cet ordinateur : https ou tunnel SSH.");
const Phrase limited("Rate limit reached. Try again shortly.", "Достигнут лимит запросов. Попробуйте чуть позже.",
                     "Досягнуто ліміту запитів. Спробуйте трохи згодом.", "Limite atteinte. Réessayez bientôt.");
const Phrase failed("The AI request failed", "Запрос к ИИ не удался", "Запит до ШІ не вдався", "La requête IA a échoué");
const Phrase unreachable("Couldn’t reach the server. Check that it is running and that the address is right.",
                         "Не удалось связаться с сервером. Проверьте, что он запущен и адрес верный.",
                         "Не вдалося зв’язатися із сервером. Перевірте, що його запущено й адреса правильна.",
                         "Impossible de joindre le serveur. Vérifiez qu’il est lancé et que l’adresse est juste.");
const Phrase openSettings("Open AI settings", "Открыть настройки ИИ", "Відкрити налаштування ШІ", "Ouvrir les réglages IA");

} // namespace pelmora::AIPhrases
