#pragma once

#include "platform/Exception.h"
#include "platform/Text.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {

// Classes registered by name so that objects can be created back from a
// stored class name. Names are matched without regard to letter case; the
// factory yields a new instance with every field zero or empty (no
// initialisation beyond that: the reader fills the object in).
template <class Base>
class ClassRegistry {
public:
    using Factory = std::function<Base*()>;

    static ClassRegistry& instance()
    {
        static ClassRegistry registry;
        return registry;
    }

    void add(const std::string& name, Factory factory)
    {
        classes_[lowered(name)] = Entry{name, std::move(factory)};
    }

    template <class T>
    void add(const std::string& name)
    {
        add(name, [] { return new T(); });
    }

    bool contains(const std::string& name) const { return classes_.count(lowered(name)) != 0; }

    // The new instance; the caller owns it. EClassNotFound when the name is
    // not registered.
    std::unique_ptr<Base> create(const std::string& name) const
    {
        const auto it = classes_.find(lowered(name));
        if (it == classes_.end())
            throw EClassNotFound("Klasse " + name + " nicht gefunden");
        return std::unique_ptr<Base>(it->second.factory());
    }

    // The name as it was registered.
    std::string registeredName(const std::string& name) const
    {
        const auto it = classes_.find(lowered(name));
        if (it == classes_.end())
            throw EClassNotFound("Klasse " + name + " nicht gefunden");
        return it->second.name;
    }

private:
    struct Entry {
        std::string name;
        Factory factory;
    };

    static std::string lowered(const std::string& s) { return lowerCase(s); }

    std::map<std::string, Entry> classes_;
};

} // namespace platform
