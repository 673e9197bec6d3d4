#pragma once
// Callbacks by id, for the units that tell others when something happens
// (a box opens, the program starts to end).

#include <functional>
#include <map>
#include <utility>

namespace support {

// One may remove itself or another while they are called.
class ObserverList {
public:
    int add(std::function<void()> observer)
    {
        observers_.emplace(++lastId_, std::move(observer));
        return lastId_;
    }
    void remove(int id) { observers_.erase(id); }
    void notify()
    {
        const auto toNotify = observers_;
        for (const auto& [id, observer] : toNotify) {
            if (observers_.count(id) != 0)
                observer();
        }
    }

private:
    std::map<int, std::function<void()>> observers_;
    int lastId_ = 0;
};

} // namespace support
