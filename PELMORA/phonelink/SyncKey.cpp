// SPDX-License-Identifier: MIT
#include "phonelink/SyncKey.h"

#include "phonelink/CloudCoding.h"
#include "phonelink/CombinedBox.h"
#include "phonelink/SealedText.h"

#include <algorithm>
#include <bit>

namespace pelmora {

namespace crypto = base::crypto;

namespace {

// Associated-data labels, one per form; the phone uses the same bytes.
constexpr std::string_view kCurrentLabel = "pelmora.record.k2|";
constexpr std::string_view kFirstLabel = "pelmora.record.k1|";

} // namespace

LinkResult<SyncKey> SyncKey::generate(std::optional<std::int64_t> epoch) {
    auto bytes = crypto::randomBytes(size);
    if (!bytes)
        return base::Failure{LinkError(bytes.error())};
    Data data{};
    std::copy(bytes->begin(), bytes->end(), data.begin());
    return SyncKey(data, epoch);
}

std::optional<SyncKey> SyncKey::fromCloudBase64(std::string_view text,
                                                std::optional<std::int64_t> epoch) {
    const auto bytes = CloudBase64::decodeExactly(text, size);
    if (!bytes)
        return std::nullopt;
    Data data{};
    std::copy(bytes->begin(), bytes->end(), data.begin());
    return SyncKey(data, epoch);
}

std::string SyncKey::cloudBase64() const { return CloudBase64::encode(m_data); }

std::string SyncKey::id() const {
    const auto digest = crypto::sha256(m_data);
    return CloudBase64::encode(base::ByteView(digest).first(6));
}

std::size_t SyncKey::padded(std::size_t length) {
    const std::size_t l = std::max<std::size_t>(length, 256);
    const int e = std::bit_width(l) - 1;                                 // floor(log2 L)
    const int s = std::bit_width(static_cast<unsigned>(e));              // bits to write E
    const std::size_t step = std::size_t{1} << (e - s);
    return (l + step - 1) / step * step;
}

std::string SyncKey::context(std::string_view kind, std::string_view id,
                             std::optional<std::int64_t> epoch) {
    std::string out(epoch ? kCurrentLabel : kFirstLabel);
    out.append(kind).append("/").append(id);
    if (epoch)
        out.append("/").append(std::to_string(*epoch));
    return out;
}

namespace {

// `json` followed by `spaces` blanks is the whole plaintext.
LinkResult<std::string> sealPlain(const SyncKey& key, std::string_view json, std::size_t spaces,
                                  std::string_view kind, std::string_view id) {
    std::string text;
    text.reserve(48 + (json.size() + spaces + CombinedBox::overhead + 2) / 3 * 4);
    if (key.epoch())
        text.append("k2.").append(std::to_string(*key.epoch())).append(".");
    else
        text.append("k1.");
    text.append(key.id()).append(".");
    const std::string aad = SyncKey::context(kind, id, key.epoch());
    auto sealed =
        CombinedBox::sealInto(key.data(), base::bytesOf(json), spaces, base::bytesOf(aad), text);
    if (!sealed)
        return base::Failure{sealed.error()};
    return text;
}

// The padding is fed to the cipher as it goes, never appended to the JSON.
std::size_t paddingFor(const SyncKey& key, std::size_t length) {
    return key.epoch() ? SyncKey::padded(length) - length : 0;
}

} // namespace

namespace {

// About the written length, from the value alone: strings and keys as they are, every number and
// literal as twenty characters. Only sizes the text's buffer; an escape now and then outgrows it.
std::size_t roughLength(const ostrel::JSONValue& value) {
    if (const auto* text = value.asString())
        return text->size() + 2;
    if (const auto* array = value.asArray()) {
        std::size_t length = 2 + array->size();
        for (const auto& element : *array)
            length += roughLength(element);
        return length;
    }
    if (const auto* object = value.asObject()) {
        std::size_t length = 2 + object->size();
        for (const auto& [key, member] : *object)
            length += key.size() + 3 + roughLength(member);
        return length;
    }
    return 20;
}

} // namespace

LinkResult<std::string> SyncKey::seal(const ostrel::JSONValue& value, std::string_view kind,
                                      std::string_view id) const {
    // The JSON goes to the cipher block by block as it is written; it is never whole in memory.
    const std::size_t rough = roughLength(value);
    std::string text;
    text.reserve(48 + (paddingFor(*this, rough) + rough + CombinedBox::overhead + 2) / 3 * 4);
    if (m_epoch)
        text.append("k2.").append(std::to_string(*m_epoch)).append(".");
    else
        text.append("k1.");
    text.append(this->id()).append(".");
    const std::string aad = context(kind, id, m_epoch);
    auto sealer = CombinedBox::Sealer::start(m_data, base::bytesOf(aad), text);
    if (!sealer)
        return base::Failure{sealer.error()};
    std::size_t length = 0;
    LinkResult<void> fed;
    value.writeInPieces([&](std::string_view piece) {
        length += piece.size();
        if (fed)
            fed = sealer->add(base::bytesOf(piece));
    }, false);
    if (!fed)
        return base::Failure{fed.error()};
    if (auto finished = sealer->finish(paddingFor(*this, length)); !finished)
        return base::Failure{finished.error()};
    return text;
}

LinkResult<std::string> SyncKey::sealText(std::string_view json, std::string_view kind,
                                          std::string_view id) const {
    return sealPlain(*this, json, paddingFor(*this, json.size()), kind, id);
}

namespace {

// The checks of opening in their order; the first that fails decides. `openBox` opens the box
// text under the record's associated data.
template <typename OpenBox>
auto openChecked(const SyncKey& key, std::string_view text, std::string_view kind,
                 std::string_view id, OpenBox&& openBox) -> decltype(openBox(text, std::string())) {
    const auto epoch = key.epoch();
    const auto fields = SealedText::cut(text, epoch ? 3 : 2);
    if (fields.size() != (epoch ? 4u : 3u) || fields[0] != (epoch ? "k2" : "k1"))
        return base::Failure{LinkError(SealError::unknownFormat)};
    if (epoch) {
        const auto written = SealedText::readDecimal(fields[1]);
        if (!written)
            return base::Failure{LinkError(SealError::unknownFormat)};
        if (*written != *epoch)
            return base::Failure{LinkError(SealError::otherKey)};
    }
    if (fields[fields.size() - 2] != key.id())
        return base::Failure{LinkError(SealError::otherKey)};
    return openBox(fields.back(), SyncKey::context(kind, id, epoch));
}

} // namespace

LinkResult<std::string> SyncKey::openText(std::string_view text, std::string_view kind,
                                          std::string_view id) const {
    // Gives the plaintext, padding included.
    return openChecked(*this, text, kind, id, [this](std::string_view box, const std::string& aad) {
        return CombinedBox::openText(m_data, box, base::bytesOf(aad));
    });
}

LinkResult<ostrel::JSONValue> SyncKey::open(std::string_view text, std::string_view kind,
                                            std::string_view id) const {
    // Read straight from the deciphered bytes.
    auto plain = openChecked(*this, text, kind, id, [this](std::string_view box, const std::string& aad) {
        return CombinedBox::openTextInPlace(m_data, box, base::bytesOf(aad));
    });
    if (!plain)
        return base::Failure{plain.error()};
    // Padding spaces stay: the reader skips them as trailing white space.
    auto value = CloudCoding::decode(plain->text());
    if (!value)
        return base::Failure{LinkError(value.error())};
    return std::move(*value);
}

std::optional<std::int64_t> SyncKey::epochOf(std::string_view text) {
    if (!text.starts_with("k2."))
        return std::nullopt;
    const auto fields = SealedText::cut(text, 2);
    if (fields.size() < 2)
        return std::nullopt;
    return SealedText::readDecimal(fields[1]);
}

} // namespace pelmora
