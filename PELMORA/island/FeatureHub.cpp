// SPDX-License-Identifier: MIT
#include "island/FeatureHub.h"

namespace pelmora {

namespace {

FeatureHub* g_sharedHub = nullptr;

FeatureHub::IslandMaker& installedIslandMaker() {
    static FeatureHub::IslandMaker maker;
    return maker;
}

std::vector<FeatureHub::FeatureMaker>& installedFeatureMakers() {
    static std::vector<FeatureHub::FeatureMaker> makers;
    return makers;
}

} // namespace

FeatureHub* FeatureHub::shared() { return g_sharedHub; }

void FeatureHub::setShared(FeatureHub* hub) { g_sharedHub = hub; }

void FeatureHub::installIslandMaker(IslandMaker maker) { installedIslandMaker() = std::move(maker); }

void FeatureHub::installFeature(FeatureMaker maker) { installedFeatureMakers().push_back(std::move(maker)); }

const FeatureHub::IslandMaker& FeatureHub::islandMaker() { return installedIslandMaker(); }

const std::vector<FeatureHub::FeatureMaker>& FeatureHub::featureMakers() { return installedFeatureMakers(); }

} // namespace pelmora
