#pragma once

#include "AV/Errors.h"

#include <NS/Object.h>
#include <NS/URL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace AV {

// A movie or sound named by a URL. Making one never fails; a source that cannot be read shows up when the
// asset is used.
//
// Which URLs are read: a file URL only when the file lies inside the Keepsake home folder (files the
// program made: recordings, exports, downloads); any other URL only when the resolver installed by the
// file store maps it to a local file of that store. Everything else (foreign schemes, files elsewhere) is
// refused, so a URL taken from a stored record cannot make the program read an arbitrary file or host.
class Asset : public NS::Object {
public:
    static std::shared_ptr<Asset> assetWithURL(const NS::URL&);
    const NS::URL& URL() const { return m_url; }

    // The local file to read, or the error telling why the asset cannot be read.
    std::optional<std::string> localPath(NS::OptionalError* why = nullptr) const;

    // Maps a URL of the program's own file store to the local file that holds its bytes (or nothing).
    using URLResolver = std::function<std::optional<std::string>(const NS::URL&)>;
    static void setURLResolver(URLResolver);

protected:
    explicit Asset(NS::URL url)
        : m_url(std::move(url))
    {
    }

private:
    NS::URL m_url;
};

} // namespace AV
