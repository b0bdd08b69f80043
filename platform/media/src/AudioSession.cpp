/*
 * Keeps one process-wide audio session whose category is read and set under one mutex; an error
 * injected for testing makes setCategory return it, leaving the category unchanged, until cleared.
 */
#include "AV/AudioSession.h"

namespace AV {

AudioSession& AudioSession::sharedInstance()
{
    static AudioSession session;
    return session;
}

NS::OptionalError AudioSession::setCategory(AudioSessionCategory category)
{
    std::lock_guard lock(m_mutex);
    if (m_failure)
        return m_failure;
    m_category = category;
    return std::nullopt;
}

AudioSessionCategory AudioSession::category() const
{
    std::lock_guard lock(m_mutex);
    return m_category;
}

void AudioSession::setCategoryErrorForTesting(NS::OptionalError error)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(error);
}

} // namespace AV
