#pragma once
// Appends a new item of kind T with the given title to a child list and returns it.
#include <memory>
#include <string>

#include "models.hpp"

namespace tallyloom {

template <class T>
T& add(ItemList& list, const std::string& title) {
    list.push_back(std::make_unique<T>(ItemFields{.title = title, .creation_date = "2024-01-01 00:00"}));
    return static_cast<T&>(*list.back());
}

}  // namespace tallyloom
