// A file written while its bytes are made: the pieces go to the backend's staging on a thread of the writer's own
// as they come, and the bytes are gathered there too, for the file to hold as any file made from bytes does.
#include "Cloud/File.h"

#include "Runtime.h"

#include <condition_variable>
#include <deque>
#include <thread>

namespace Cloud {

using detail::Runtime;

struct File::Writer::State {
    std::string name;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<NS::Data> pieces; // handed over, not yet taken by the thread
    bool finishing { false };
    // The thread's own until it is joined.
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> stage; // while every piece so far is staged
    std::thread thread;

    void run()
    {
        std::shared_ptr<detail::Context> ctx;
        try {
            ctx = Runtime::shared().context();
            auto request = ctx->accounts->request("stageFile");
            request.body = detail::Json { { "name", name } };
            auto response = ctx->send(request);
            if (!response.error)
                if (auto token = detail::responseText(response.body, "stage"); !token.empty())
                    stage = token;
        } catch (...) {
            // Not staged: the upload carries the bytes.
        }
        for (;;) {
            NS::Data piece;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return finishing || !pieces.empty(); });
                if (pieces.empty())
                    return;
                piece = std::move(pieces.front());
                pieces.pop_front();
            }
            if (stage) {
                try {
                    auto request = ctx->accounts->request("stagePart");
                    request.body = detail::Json { { "stage", *stage } };
                    request.payload = piece;
                    if (ctx->send(request).error)
                        stage.reset();
                } catch (...) {
                    stage.reset();
                }
            }
            if (bytes.capacity() == 0)
                bytes.reserve(piece.length() * 16); // address space only: pages are taken as they are filled
            bytes.insert(bytes.end(), piece.bytes(), piece.bytes() + piece.length());
        }
    }
};

File::Writer::Writer(std::string name)
    : m_state(std::make_unique<State>())
{
    m_state->name = std::move(name);
    m_state->thread = std::thread([state = m_state.get()] { state->run(); });
}

File::Writer::~Writer()
{
    if (!m_state->thread.joinable())
        return;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->finishing = true;
        m_state->pieces.clear();
    }
    m_state->changed.notify_one();
    m_state->thread.join();
}

bool File::Writer::append(NS::Data piece)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->finishing)
            return false;
        m_state->pieces.push_back(std::move(piece));
    }
    m_state->changed.notify_one();
    return true;
}

std::shared_ptr<File> File::Writer::finish()
{
    if (!m_state->thread.joinable())
        return nullptr;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->finishing = true;
    }
    m_state->changed.notify_one();
    m_state->thread.join();
    auto file = fileWithName(m_state->name, NS::Data(std::move(m_state->bytes)));
    file->m_stage = std::move(m_state->stage);
    return file;
}

std::unique_ptr<File::Writer> File::writerWithName(const std::string& name)
{
    return std::unique_ptr<Writer>(new Writer(name));
}

} // namespace Cloud
