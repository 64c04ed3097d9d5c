// SPDX-License-Identifier: MIT
#include "spine/FeatureRows.h"

#include <map>

namespace pelmora {

namespace {

struct FeatureRowEntry {
    FeatureRows::Factory factory;
    bool ruled = false;
};

std::map<std::string, FeatureRowEntry>& featureRowEntries() {
    static std::map<std::string, FeatureRowEntry> entries;
    return entries;
}

std::map<std::string, FeatureRows::Reason>& unavailableItems() {
    static std::map<std::string, FeatureRows::Reason> items;
    return items;
}

} // namespace

void FeatureRows::add(std::string group, Factory factory, bool ruled) {
    featureRowEntries()[std::move(group)] = {std::move(factory), ruled};
}

bool FeatureRows::has(const std::string& group) { return featureRowEntries().contains(group); }

bool FeatureRows::ruled(const std::string& group) {
    auto it = featureRowEntries().find(group);
    return it != featureRowEntries().end() && it->second.ruled;
}

QWidget* FeatureRows::make(const std::string& group, const Place& place) {
    auto it = featureRowEntries().find(group);
    return it == featureRowEntries().end() || !it->second.factory ? nullptr : it->second.factory(place);
}

void FeatureRows::remove(const std::string& group) { featureRowEntries().erase(group); }

void FeatureRows::setUnavailable(std::string item, Reason reason) { unavailableItems()[std::move(item)] = std::move(reason); }

std::string FeatureRows::unavailable(const std::string& item) {
    auto it = unavailableItems().find(item);
    return it == unavailableItems().end() || !it->second ? std::string() : it->second();
}

void FeatureRows::clearUnavailable(const std::string& item) { unavailableItems().erase(item); }

} // namespace pelmora
