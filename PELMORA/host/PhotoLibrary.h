// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {

// The person's photo library: its images, newest first, and the person's permission to read it.
// The desktop has no such library, so the program's own is `restricted` and holds nothing
// (`NoPhotoLibrary`); tests script one with `MemoryPhotoLibrary`.
class PhotoLibrary {
public:
    using Time = std::chrono::system_clock::time_point;
    enum class Access { notDetermined, restricted, denied, authorized, limited };

    struct Asset {
        std::string identifier;
        std::optional<Time> created;
        std::optional<Time> modified;
        bool screenshot = false;
        // The original file name of the asset's first resource; none when it has no resource.
        std::optional<std::string> fileName;
        bool operator==(const Asset&) const = default;
    };

    // One stored file of an asset (its photo, a full-size rendering, a video, ...).
    struct Resource {
        enum class Kind { photo, fullSizePhoto, video, other };
        Kind kind = Kind::photo;
        std::string fileName; // as the library names it; not checked
        bool operator==(const Resource&) const = default;
    };

    virtual ~PhotoLibrary() = default;
    // Any thread.
    virtual Access access() const = 0;
    // Asks the person once; the answer comes on any thread.
    virtual void requestAccess(std::function<void(Access)> answer) = 0;
    // The newest images, at most `limit`, newest first; empty without full access. Any thread.
    virtual std::vector<Asset> newest(std::size_t limit) const = 0;
    virtual std::optional<Asset> asset(const std::string& identifier) const = 0;
    // The image fitted into a square of `side` pixels, never fetched from a network; null
    // when the library delivers none. Blocks; any thread.
    virtual QImage picture(const std::string& identifier, int side) const = 0;
    // The asset's resources in the library's order; empty for an unknown asset. Any thread.
    virtual std::vector<Resource> resources(const std::string&) const { return {}; }
    // The whole content of the asset's resource at that place; none when the library delivers
    // none. Blocks; any thread.
    virtual std::optional<QByteArray> resourceData(const std::string&, std::size_t) const { return std::nullopt; }
};

class NoPhotoLibrary final : public PhotoLibrary {
public:
    Access access() const override { return Access::restricted; }
    void requestAccess(std::function<void(Access)> answer) override {
        if (answer)
            answer(Access::restricted);
    }
    std::vector<Asset> newest(std::size_t) const override { return {}; }
    std::optional<Asset> asset(const std::string&) const override { return std::nullopt; }
    QImage picture(const std::string&, int) const override { return {}; }
};

// Assets in the order given (newest first) with their pictures; the access and the answer to
// a request are set by the test.
class MemoryPhotoLibrary final : public PhotoLibrary {
public:
    void add(Asset asset, QImage image = {}) {
        std::lock_guard hold(m_lock);
        m_images[asset.identifier] = std::move(image);
        m_assets.push_back(std::move(asset));
    }
    void setResources(const std::string& identifier, std::vector<std::pair<Resource, std::optional<QByteArray>>> files) {
        std::lock_guard hold(m_lock);
        m_resources[identifier] = std::move(files);
    }
    // How often a resource's content was read.
    int resourceReads() const {
        std::lock_guard hold(m_lock);
        return m_resourceReads;
    }
    void remove(const std::string& identifier) {
        std::lock_guard hold(m_lock);
        m_resources.erase(identifier);
        std::erase_if(m_assets, [&](const Asset& a) { return a.identifier == identifier; });
        m_images.erase(identifier);
    }
    void setAccess(Access access, std::optional<Access> answer = std::nullopt) {
        std::lock_guard hold(m_lock);
        m_access = access;
        m_answer = answer;
    }
    int requests() const {
        std::lock_guard hold(m_lock);
        return m_requests;
    }

    Access access() const override {
        std::lock_guard hold(m_lock);
        return m_access;
    }
    void requestAccess(std::function<void(Access)> answer) override {
        Access given;
        {
            std::lock_guard hold(m_lock);
            ++m_requests;
            if (m_answer)
                m_access = *m_answer;
            given = m_access;
        }
        if (answer)
            answer(given);
    }
    std::vector<Asset> newest(std::size_t limit) const override {
        std::lock_guard hold(m_lock);
        if (m_access != Access::authorized)
            return {};
        return {m_assets.begin(), m_assets.begin() + std::ptrdiff_t(std::min(limit, m_assets.size()))};
    }
    std::optional<Asset> asset(const std::string& identifier) const override {
        std::lock_guard hold(m_lock);
        for (const Asset& a : m_assets)
            if (a.identifier == identifier)
                return a;
        return std::nullopt;
    }
    QImage picture(const std::string& identifier, int side) const override {
        std::lock_guard hold(m_lock);
        const auto found = m_images.find(identifier);
        if (found == m_images.end() || found->second.isNull())
            return {};
        if (std::max(found->second.width(), found->second.height()) <= side)
            return found->second;
        return found->second.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    std::vector<Resource> resources(const std::string& identifier) const override {
        std::lock_guard hold(m_lock);
        std::vector<Resource> out;
        if (const auto found = m_resources.find(identifier); found != m_resources.end())
            for (const auto& file : found->second)
                out.push_back(file.first);
        return out;
    }
    std::optional<QByteArray> resourceData(const std::string& identifier, std::size_t index) const override {
        std::lock_guard hold(m_lock);
        ++m_resourceReads;
        const auto found = m_resources.find(identifier);
        if (found == m_resources.end() || index >= found->second.size())
            return std::nullopt;
        return found->second[index].second;
    }

private:
    mutable std::mutex m_lock;
    Access m_access = Access::notDetermined;
    std::optional<Access> m_answer;
    int m_requests = 0;
    std::vector<Asset> m_assets;
    std::map<std::string, QImage> m_images;
    std::map<std::string, std::vector<std::pair<Resource, std::optional<QByteArray>>>> m_resources;
    mutable int m_resourceReads = 0;
};

} // namespace pelmora
