#include "engine/speech_model_cache.h"

#include <future>
#include <map>
#include <mutex>
#include <tuple>

namespace omb::engine {
namespace {

using Model = std::shared_ptr<const SpeechModel>;

struct Entry {
    // Held weakly: a model nobody uses any more (after a language switch) is freed.
    std::weak_ptr<const SpeechModel> model;
    std::shared_future<Model> pending;  // valid while a load runs
};

struct Cache {
    std::mutex mutex;
    std::map<std::tuple<std::string, std::string, std::string>, std::shared_ptr<Entry>> entries;
};

Cache& cache() {
    static Cache* c = new Cache;  // never destroyed: detached loads may outlive main
    return *c;
}

}  // namespace

Model shared_speech_model(const std::string& id, const std::string& device, const std::string& compute_type,
                          const std::function<Model()>& load, bool* loaded_here) {
    if (loaded_here) *loaded_here = false;
    Cache& c = cache();
    std::unique_lock<std::mutex> lock(c.mutex);
    std::shared_ptr<Entry>& slot = c.entries[{id, device, compute_type}];
    if (!slot) slot = std::make_shared<Entry>();
    std::shared_ptr<Entry> entry = slot;
    if (Model m = entry->model.lock()) return m;
    if (entry->pending.valid()) {
        std::shared_future<Model> f = entry->pending;
        lock.unlock();
        return f.get();  // rethrows the load's failure
    }
    std::promise<Model> promise;
    entry->pending = promise.get_future().share();
    lock.unlock();
    Model m;
    try {
        m = load();
    } catch (...) {
        lock.lock();
        entry->pending = {};
        lock.unlock();
        promise.set_exception(std::current_exception());
        throw;
    }
    lock.lock();
    entry->model = m;
    entry->pending = {};
    lock.unlock();
    promise.set_value(m);
    if (loaded_here) *loaded_here = true;
    return m;
}

void clear_speech_model_cache() {
    std::lock_guard<std::mutex> lock(cache().mutex);
    cache().entries.clear();
}

}  // namespace omb::engine
