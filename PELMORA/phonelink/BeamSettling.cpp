// SPDX-License-Identifier: MIT
#include "phonelink/BeamSettling.h"

#include "phonelink/BeamSaving.h"
#include "phonelink/CloudPhrases.h"
#include "phonelink/Graphemes.h"

#include "platform/kit/Palette.h"

namespace pelmora {

void BeamSettling::settle(const Hosts& hosts, const BeamItem& item, const QImage& picture,
                          const std::optional<Bytes>& data, const std::optional<std::filesystem::path>& saved,
                          bool opened) {
    switch (item.kind) {
    case BeamItem::Kind::link: {
        const auto address = item.openableURL();
        if (!address)
            return;
        if (hosts.copyText)
            hosts.copyText(*address);
        if (opened)
            return;
        IslandNotice notice("link", Palette::accent(), std::string(CloudPhrases::beamLink.text()));
        if (item.title)
            notice.detail = *item.title;
        else if (auto host = item.host())
            notice.detail = *host;
        notice.style = IslandNotice::Style::info;
        notice.duration = 8;
        notice.actionTitle = std::string(CloudPhrases::open.text());
        notice.action = [open = hosts.openAddress, link = *address] {
            if (open)
                open(link);
        };
        if (hosts.notify)
            hosts.notify(std::move(notice));
        return;
    }
    case BeamItem::Kind::text: {
        if (!item.text || item.text->empty())
            return;
        if (hosts.copyText)
            hosts.copyText(*item.text);
        IslandNotice notice("text.quote", Palette::accent(), std::string(CloudPhrases::beamText.text()));
        notice.detail = Graphemes::prefix(*item.text, 80);
        notice.style = IslandNotice::Style::success;
        if (hosts.notify)
            hosts.notify(std::move(notice));
        return;
    }
    case BeamItem::Kind::image: {
        if (picture.isNull() && !saved)
            return;
        // Only bytes that decoded are copied, under the type their own signature tells.
        if (data && !picture.isNull() && hosts.copyPicture)
            if (const auto format = BeamSaving::sniff(*data))
                hosts.copyPicture(*data, format->mime);
        IslandNotice notice("photo", Palette::accent(), std::string(CloudPhrases::beamPicture.text()));
        notice.detail = std::string(CloudPhrases::beamPictureDetail.text());
        notice.image = picture;
        notice.style = IslandNotice::Style::success;
        notice.duration = 6;
        if (saved) {
            notice.actionTitle = std::string(CloudPhrases::open.text());
            notice.action = [show = hosts.showFile, file = *saved] {
                if (show)
                    show(file);
            };
        }
        if (hosts.notify)
            hosts.notify(std::move(notice));
        return;
    }
    }
}

} // namespace pelmora
