// SPDX-License-Identifier: MIT
// The fixed word tables of photo requests, all written normalised: lower case, "е" for "ё",
// apostrophes dropped ("компютер").
#include "photos/PhotoWords.h"

#include "photos/PhotoCharacters.h"

#include <array>
#include <string_view>

namespace pelmora {

namespace {

// Request verbs, pronouns, prepositions, conjunctions, forms of "be" and the words for photo and
// picture, in Russian, Ukrainian and English.
const std::set<std::string>& stopWordSet() {
    static const std::set<std::string> words{
        "найди", "найти", "найдите", "покажи", "покажите", "поищи", "ищу", "ищи", "где", "мне", "мой", "моя",
        "мои", "мое", "моих", "все", "фото", "снимок", "снимки", "снимков", "на", "в", "во", "с", "со", "и",
        "или", "а", "есть", "был", "была", "были", "это", "этот", "эта", "эти", "тот", "та", "те", "там",
        "тут", "как", "из", "у", "по", "за", "к", "о", "об", "про", "для", "от", "до", "без", "какой",
        "какая", "знайди", "знайти", "пошукай", "шукаю", "шукай", "де", "мені", "мій", "мої", "моє", "всі",
        "знімок", "знімки", "з", "із", "зі", "й", "або", "є", "був", "була", "були", "це", "цей", "ця", "ці",
        "той", "ті", "як", "від", "який", "яка", "яке", "які", "find", "show", "search", "me", "my", "a",
        "an", "the", "of", "with", "on", "in", "at", "from", "photo", "photos", "picture", "pictures", "pic",
        "pics", "image", "images", "where", "is", "are", "was", "were", "some", "any", "all", "that", "which",
        "this", "these", "those", "for", "and", "or", "to", "please", "пожалуйста", "будь", "ласка"
    };
    return words;
}

// A word that begins with one of these carries no content either: photo and picture words of
// every ending, and the relative pronouns, which would otherwise begin the cat row ("кот").
constexpr std::array<std::string_view, 8> kStopBeginnings{
    "фотк", "фотограф", "картинк", "изображ", "зображ", "світлин", "котор", "котр"
};

} // namespace

const std::set<std::string>& PhotoWords::stop() { return stopWordSet(); }

bool PhotoWords::isStop(std::string_view word) {
    if (photo_characters::count(word) <= 1 || stopWordSet().contains(std::string(word)))
        return true;
    const auto ends = photo_characters::ends(word);
    for (std::string_view start : kStopBeginnings)
        if (photo_characters::beginsWith(word, ends, start))
            return true;
    return false;
}

// English request words and the identifiers each stands for; their order carries no meaning.
const std::map<std::string, std::vector<std::string>>& PhotoWords::synonyms() {
    static const std::map<std::string, std::vector<std::string>> table{
        {"sea", {"ocean", "beach", "shore", "water_body"}},
        {"seaside", {"ocean", "beach", "shore"}},
        {"coast", {"shore", "beach", "ocean"}},
        {"kitten", {"kitten", "cat"}},
        {"kitty", {"kitten", "cat"}},
        {"puppy", {"dog"}},
        {"doggy", {"dog"}},
        {"kid", {"child"}},
        {"children", {"child", "baby"}},
        {"toddler", {"child", "baby"}},
        {"person", {"people", "adult"}},
        {"man", {"people", "adult"}},
        {"woman", {"people", "adult"}},
        {"human", {"people", "adult"}},
        {"friend", {"people", "adult"}},
        {"selfie", {"people", "adult"}},
        {"portrait", {"people", "adult"}},
        {"face", {"people", "adult"}},
        {"family", {"people", "child"}},
        {"group", {"people", "crowd"}},
        {"car", {"car", "automobile"}},
        {"plane", {"airplane"}},
        {"aeroplane", {"airplane"}},
        {"bike", {"bicycle", "motorcycle"}},
        {"motorbike", {"motorcycle"}},
        {"text", {"document", "handwriting", "receipt", "screenshot"}},
        {"paper", {"document"}},
        {"check", {"receipt"}},
        {"bill", {"receipt"}},
        {"invoice", {"document", "receipt"}},
        {"note", {"handwriting", "document"}},
        {"meal", {"food"}},
        {"dish", {"food"}},
        {"lunch", {"food"}},
        {"dinner", {"food"}},
        {"breakfast", {"food"}},
        {"town", {"cityscape", "street", "building"}},
        {"city", {"cityscape", "street", "building", "skyscraper"}},
        {"home", {"house_single", "building", "interior_room"}},
        {"house", {"house_single", "building"}},
        {"sunset", {"sunset_sunrise"}},
        {"sunrise", {"sunset_sunrise"}},
        {"dawn", {"sunset_sunrise"}},
        {"night", {"night_sky"}},
        {"stars", {"night_sky"}},
        {"christmas", {"christmas_tree", "christmas_decoration"}},
        {"couch", {"sofa"}},
        {"tv", {"television"}},
        {"snowy", {"snow"}},
        {"pet", {"cat", "dog"}},
        {"animals", {"animal", "mammal"}},
    };
    return table;
}

// Russian and Ukrainian stems and the identifiers of the thing they name. Row order decides ties
// of equal match length; no stem of one row begins a stem of another.
const std::vector<PhotoWords::ConceptRow>& PhotoWords::concepts() {
    static const std::vector<ConceptRow> table{
        {{"кот", "котик", "котен", "котят", "кошк", "кошек", "кошеч", "кіт", "кішк", "кошен"}, {"cat",
         "kitten", "adult_cat"}},
        {{"собак", "собач", "щен", "щенк", "щенок", "=пес", "=пса", "=псом", "=псы", "=псов", "=псу",
         "=песик", "=песика", "=цуцик", "цуценя"}, {"dog"}},
        {{"птиц", "птах", "пташ"}, {"bird"}},
        {{"пляж"}, {"beach", "shore", "sand"}},
        {{"=море", "=моря", "=морем", "=морю", "=морі", "морск", "морськ", "океан"}, {"ocean", "beach",
         "shore", "water_body"}},
        {{"=гора", "=горы", "=горах", "=горе", "=гору", "=гори", "горн", "гірськ", "гірн"}, {"mountain"}},
        {{"снег", "снеж", "сніг", "сніж"}, {"snow"}},
        {{"машин", "автомобил", "=авто", "автівк", "тачк"}, {"car", "automobile"}},
        {{"=еда", "=еды", "=еду", "=едой", "=їжа", "=їжі", "=їжу", "блюд", "страв"}, {"food"}},
        {{"торт"}, {"cake", "birthday_cake", "wedding_cake", "cake_regular"}},
        {{"цвет", "цветоч", "цветочк", "квіт", "квітк"}, {"flower", "flower_arrangement"}},
        {{"дерев", "деревь"}, {"tree"}},
        {{"елк", "елочк", "ялин"}, {"christmas_tree", "christmas_decoration"}},
        {{"закат", "рассвет", "світан", "=захід", "=заходу"}, {"sunset_sunrise"}},
        {{"=небо", "=небе", "=неба", "=небі"}, {"sky", "blue_sky"}},
        {{"город", "=місто", "=міста", "=місті", "=містом"}, {"cityscape", "street", "building",
         "skyscraper"}},
        {{"здани", "будин", "будинк", "будівл", "небоскреб", "хмарочос"}, {"building", "skyscraper"}},
        {{"документ", "бумаг", "папер", "справк", "довідк", "паспорт"}, {"document"}},
        {{"чек", "квитанци", "квитанці"}, {"receipt"}},
        {{"скрин", "скриншот", "скріншот"}, {"screenshot"}},
        {{"люд", "человек", "людин", "селфи", "селфі", "портрет", "друз", "друзь", "друж"}, {"people",
         "adult", "crowd"}},
        {{"ребен", "=дети", "=детей", "=детьми", "детск", "малыш", "дитин", "=діти", "=дітей", "=дітьми",
         "дитяч"}, {"child", "baby"}},
        {{"младен", "немовл"}, {"baby"}},
        {{"лошад", "=конь", "=коня", "=конем", "=кінь", "=коні", "коник"}, {"horse"}},
        {{"компьютер", "компютер", "ноутбук", "=ноут", "макбук"}, {"computer", "laptop", "computer_monitor",
         "computer_keyboard"}},
        {{"телефон", "смартфон", "айфон"}, {"phone"}},
        {{"книг", "книж", "книжк"}, {"book"}},
        {{"=вода", "=воды", "=воде", "=воду", "=водой", "=води", "=воді"}, {"water", "water_body"}},
        {{"=лес", "=леса", "=лесу", "=лесом", "лесн", "=ліс", "=лісі", "=лісу", "лісов"}, {"forest"}},
        {{"=река", "=реки", "=реке", "=реку", "=рекой", "річк"}, {"river"}},
        {{"озер"}, {"lake"}},
        {{"лодк", "лодоч", "катер", "яхт", "човн", "човен", "корабл", "корабел"}, {"boat", "cruise_ship"}},
        {{"самолет", "літак"}, {"airplane"}},
        {{"велосипед"}, {"bicycle"}},
        {{"мотоцикл", "байк"}, {"motorcycle"}},
        {{"пицц", "піц"}, {"pizza"}},
        {{"кофе", "кофей", "=кава", "=каву", "=кави", "=кавою"}, {"coffee"}},
        {{"напит", "напитк", "напій", "напо", "коктейл"}, {"drink"}},
        {{"десерт", "сладост", "солодощ", "пирожн", "тістеч"}, {"dessert", "cake"}},
        {{"фрукт", "яблок", "яблук", "банан"}, {"fruit"}},
        {{"спорт"}, {"sport"}},
        {{"мяч"}, {"ball"}},
        {{"концерт"}, {"concert"}},
        {{"свадьб", "весілл"}, {"wedding", "wedding_dress", "wedding_cake"}},
        {{"рожден", "народжен"}, {"birthday_cake", "balloon", "gift"}},
        {{"новогод", "новоріч", "рождеств", "рождественск", "різдв", "різдвян"}, {"christmas_tree",
         "christmas_decoration", "fireworks"}},
        {{"одежд", "одяг", "плать", "сукн", "куртк"}, {"clothing"}},
        {{"обув", "кроссов", "кроссовк", "кросів", "кросовк", "туфл", "взутт", "ботин", "черевик"},
         {"shoes"}},
        {{"=карта", "=карту", "=карты", "=карте", "=мапа", "=мапу", "=мапи"}, {"map"}},
        {{"график", "графік", "диаграм", "диаграмм", "діаграм", "схем"}, {"chart", "diagram"}},
        {{"рукопис", "почерк", "записк", "конспект", "нотатк", "заметк"}, {"handwriting", "document"}},
        {{"доск", "дошк"}, {"whiteboard"}},
        {{"вывеск", "табличк", "вивіск", "=знак", "=знаки"}, {"sign", "street_sign"}},
        {{"ноч", "ніч", "звезд", "зірк"}, {"night_sky"}},
        {{"=луна", "=луну", "=луной", "=луны"}, {"moon"}},
        {{"солнц", "сонц"}, {"sun", "sunset_sunrise"}},
        {{"радуг", "=веселка", "=веселку", "=веселки"}, {"rainbow"}},
        {{"салют", "феєрвер", "фейерверк"}, {"fireworks"}},
        {{"огон", "=огня", "=огнем", "костер", "костр", "вогн", "вогон", "багатт"}, {"fire"}},
        {{"палатк", "намет", "поход", "похід", "кемпинг", "кемпінг"}, {"tent", "camping", "hiking"}},
        {{"пустын", "пустел"}, {"desert"}},
        {{"водопад", "водоспад"}, {"waterfall"}},
        {{"=мост", "=моста", "=мосту", "=мостом", "=міст", "=мости"}, {"bridge"}},
        {{"дорог", "дорож", "шоссе", "трас"}, {"road", "street"}},
        {{"улиц", "вулиц"}, {"street"}},
        {{"поезд", "потяг", "электрич", "електрич", "вокзал"}, {"train", "train_real", "train_station"}},
        {{"автобус"}, {"bus"}},
        {{"грузовик", "вантаж"}, {"truck", "semi_truck"}},
        {{"кухн"}, {"kitchen", "kitchen_room"}},
        {{"спальн"}, {"bedroom"}},
        {{"комнат", "кімнат", "интерьер", "інтер"}, {"interior_room", "living_room", "bedroom"}},
        {{"животн", "тварин", "зверь", "звер", "звір"}, {"animal", "mammal"}},
        {{"насеком", "комах"}, {"insect", "butterfly", "bee"}},
        {{"бабочк", "метелик"}, {"butterfly"}},
        {{"рыб", "риб"}, {"fish"}},
        {{"медвед", "ведмед"}, {"bear"}},
        {{"слон"}, {"elephant"}},
        {{"жираф"}, {"giraffe"}},
        {{"=лев", "=льва", "=львом", "=льви", "=левы"}, {"lion"}},
        {{"тигр"}, {"tiger"}},
        {{"обезьян", "мавп"}, {"monkey"}},
        {{"=лиса", "=лису", "=лисы", "лисиц"}, {"fox"}},
        {{"белк", "білк"}, {"squirrel"}},
        {{"кролик", "заяц", "зайц", "кріл", "заєць", "зайч"}, {"rabbit"}},
        {{"коров"}, {"cow"}},
        {{"свин", "свинь"}, {"pig"}},
        {{"овц", "овеч", "вівц", "барашк", "баран"}, {"sheep"}},
        {{"утк", "уточ", "качк", "качен"}, {"duck"}},
        {{"=сова", "=сову", "=совы", "=сови", "совен"}, {"owl"}},
        {{"=орел", "=орла", "=орлом", "=орли", "=орлы"}, {"eagle"}},
        {{"попуга", "папуг"}, {"parrot"}},
        {{"пингвин", "пінгвін"}, {"penguin"}},
        {{"зебр"}, {"zebra"}},
        {{"гитар", "гітар"}, {"guitar"}},
        {{"пианин", "рояль", "фортепиан", "піаніно", "фортепіано"}, {"piano"}},
        {{"шарик", "=шары", "повітрян", "воздушн"}, {"balloon"}},
        {{"подар", "подарк"}, {"gift"}},
        {{"игрушк", "іграшк"}, {"toy", "stuffed_animals", "doll"}},
        {{"бассейн", "басейн"}, {"pool", "swimming"}},
        {{"футбол"}, {"soccer", "football"}},
        {{"баскетбол"}, {"basketball"}},
        {{"теннис", "теніс"}, {"tennis"}},
        {{"лыж", "лиж"}, {"skiing", "ski_equipment"}},
        {{"хлеб", "хліб"}, {"bread"}},
        {{"=вино", "=вина", "=вином", "винн"}, {"wine", "red_wine", "white_wine", "sparkling_wine"}},
        {{"пив"}, {"beer"}},
        {{"суши", "суші", "ролл"}, {"sushi"}},
        {{"салат"}, {"salad"}},
        {{"=суп", "=супа", "=супом", "супчик"}, {"soup"}},
        {{"морожен", "морозив"}, {"ice_cream"}},
        {{"мяс"}, {"meat"}},
        {{"бургер", "гамбургер"}, {"burger"}},
        {{"бутерброд", "сэндвич", "сендвіч"}, {"sandwich"}},
        {{"шоколад"}, {"chocolate"}},
        {{"свеч", "свіч"}, {"candle"}},
        {{"диван"}, {"sofa"}},
        {{"кроват", "ліжк"}, {"bed"}},
        {{"песок", "=песка", "=песке", "пісок", "=піску"}, {"sand", "sand_dune", "beach"}},
        {{"трав", "газон"}, {"grass"}},
        {{"=сад", "=саду", "=сада", "садик"}, {"garden"}},
        {{"парк"}, {"park"}},
        {{"стадион", "стадіон"}, {"stadium"}},
        {{"музе"}, {"museum"}},
    };
    return table;
}

} // namespace pelmora
