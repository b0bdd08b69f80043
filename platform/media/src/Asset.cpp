/*
 * Implements Asset's choice of which local file to read, and converts seconds to media times.
 * localPath accepts only a file URL that resolves into the Keepsake home folder, and otherwise
 * asks the resolver that setURLResolver installs.
 */
#include "AV/Asset.h"

#include "AV/Time.h"

#include <NS/Settings.h>

#include <cmath>
#include <filesystem>
#include <mutex>

namespace AV {

namespace {
    std::mutex s_resolverMutex;
    // A function-local static, always read or replaced under s_resolverMutex.
    Asset::URLResolver& resolver()
    {
        static Asset::URLResolver r;
        return r;
    }

    // Matches whole path components, so "/a/bc" is not inside "/a/b". Empty components, such as
    // the one a trailing slash leaves, are skipped.
    bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder)
    {
        auto p = path.begin();
        for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
            if (f->empty())
                continue;
            if (p == path.end() || *p != *f)
                return false;
        }
        return true;
    }
}

Time TimeMakeWithSeconds(double seconds, std::int32_t preferredTimescale)
{
    // A timescale of zero or less falls back to 600. For example, 1.5 s becomes {900, 600}.
    if (preferredTimescale <= 0)
        preferredTimescale = 600;
    return { std::int64_t(std::llround(seconds * preferredTimescale)), preferredTimescale };
}

std::shared_ptr<Asset> Asset::assetWithURL(const NS::URL& url) { return std::shared_ptr<Asset>(new Asset(url)); }

void Asset::setURLResolver(URLResolver r)
{
    std::lock_guard lock(s_resolverMutex);
    resolver() = std::move(r);
}

std::optional<std::string> Asset::localPath(NS::OptionalError* why) const
{
    auto refuse = [&](MediaErrorCode code, std::string text) -> std::optional<std::string> {
        if (why)
            *why = mediaError(code, std::move(text));
        return std::nullopt;
    };
    if (m_url.isFileURL()) {
        std::error_code ec;
        // canonical resolves symlinks and "..", so a link inside home that points elsewhere fails
        // the isInside check.
        auto real = std::filesystem::canonical(m_url.path(), ec);
        if (ec)
            return refuse(MediaErrorCode::CannotOpen, "The media file does not exist.");
        auto home = std::filesystem::canonical(NS::keepsakeHome(), ec);
        if (ec || !isInside(real, home))
            return refuse(MediaErrorCode::CannotOpen, "The media file is outside the program's folder.");
        if (!std::filesystem::is_regular_file(real, ec))
            return refuse(MediaErrorCode::CannotOpen, "The media location is not a file.");
        return real.string();
    }
    // The resolver is copied under the lock and called outside it, so a slow resolver never holds
    // the mutex.
    URLResolver r;
    {
        std::lock_guard lock(s_resolverMutex);
        r = resolver();
    }
    if (r) {
        if (auto path = r(m_url))
            return path;
    }
    return refuse(MediaErrorCode::CannotOpen, "The media address is not one of the program's stored files.");
}

} // namespace AV
