// Type-checked access to JsonCpp values. JsonCpp's asInt(), operator[] and
// friends throw (or assert) when a value has another type than expected; the
// program reads files that anyone can edit, so every read and write of a value
// tree goes through these helpers: a value of the wrong type reads as the
// fallback, and a write first turns the target into the needed type.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

namespace m640::profiles::json {

// Member `key` of an object; the null value when `object` is not an object or
// lacks the member.
const Json::Value& Member(const Json::Value& object, const char* key);
// Element `index` of an array; the null value when `array` is not an array or
// is too short.
const Json::Value& Element(const Json::Value& array, Json::ArrayIndex index);
// Number of elements of an array, 0 for any other value.
Json::ArrayIndex Size(const Json::Value& array);

// Integers, unsigned integers, reals in range and booleans read as a 64-bit
// integer (reals truncated, unsigned values above the signed range wrapped);
// anything else is the fallback.
int64_t AsInt(const Json::Value& value, int64_t fallback = 0);
// Booleans, and numbers as "not zero"; anything else is the fallback.
bool AsBool(const Json::Value& value, bool fallback = false);
// Strings; anything else is the fallback.
std::string AsString(const Json::Value& value, const std::string& fallback = {});

int64_t IntMember(const Json::Value& object, const char* key, int64_t fallback = 0);
bool BoolMember(const Json::Value& object, const char* key, bool fallback = false);
std::string StringMember(const Json::Value& object, const char* key,
                         const std::string& fallback = {});

// Writable member `key` of `parent`, which becomes an object when it is not
// one; the member becomes an object (or array) when it is not one.
Json::Value& ObjectMember(Json::Value& parent, const char* key);
Json::Value& ArrayMember(Json::Value& parent, const char* key);
// Writable element of `array` (made an array when it is not one and extended
// as needed); the element becomes an object when it is not one.
Json::Value& ObjectElement(Json::Value& array, Json::ArrayIndex index);
Json::Value& ArrayElement(Json::Value& array, Json::ArrayIndex index);
// Writable element of `array` that is kept as it is (null when new).
Json::Value& ElementSlot(Json::Value& array, Json::ArrayIndex index);
// Writable member of `object`, made an object when it is not one.
Json::Value& MemberSlot(Json::Value& object, const char* key);

}  // namespace m640::profiles::json
