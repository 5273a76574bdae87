#pragma once
// Empty record objects with room reserved for their members.

#include "util/json.hpp"

#include <cstddef>

namespace lv::db {

// An ordered object's members have const keys, so they cannot be moved: when the object outgrows
// its room every member already in it, nested values included, is copied. Writers reserve first.
inline RecordJson record_object(std::size_t members)
{
    RecordJson json(RecordJson::value_t::object);
    json.get_ref<RecordJson::object_t&>().reserve(members);
    return json;
}

} // namespace lv::db
