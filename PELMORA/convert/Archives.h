// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FileConvert.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Zip and tar.gz are written and read by libarchive in this process; a "dmg" is an ISO 9660
// image made by xorriso (compressed Mac images cannot be made here); Apple Archive has no reader.
namespace pelmora::Archives {

// The items into one archive; `volume` names a disk image (default: the output's name).
Converted<void> pack(const std::vector<std::filesystem::path>& items, const std::filesystem::path& output,
                     FileFormat format, std::optional<std::string> volume = std::nullopt);
// Every entry kept inside the destination: absolute names, "..", and writing through a link
// the archive made are refused, as is more than the unpack limits allow, and the half-made
// destination is removed.
Converted<std::filesystem::path> unpack(const std::filesystem::path& archive, const std::filesystem::path& into);
Converted<void> repack(const std::filesystem::path& archive, const std::filesystem::path& output, FileFormat format,
                       std::optional<std::string> volume = std::nullopt);

// How much unpacking may write before it stops with tooMuch, removing what it wrote: at most
// totalBytes, and past the first ratioFrom bytes at most ratio times the archive's own size.
struct UnpackLimits {
    std::uint64_t totalBytes = 32ULL << 30;
    std::uint64_t ratio = 200;
    std::uint64_t ratioFrom = 64ULL << 20;
};
inline constexpr Phrase tooMuch{"This archive would unpack to too much, so nothing was unpacked",
                                "Этот архив распаковывается в слишком большой объём, поэтому ничего не распаковано",
                                "Цей архів розпаковується в завеликий обсяг, тому нічого не розпаковано",
                                "Cette archive se décompresserait en beaucoup trop de données : rien n’a été décompressé"};

// The program that makes disk images; tests point it elsewhere.
void setImageProgram(std::string program);
// Tests make the limits small.
void setUnpackLimits(UnpackLimits limits);

} // namespace pelmora::Archives
