/*
 * Wraps JsonCpp so that a value of an unexpected type cannot make an access throw. The reading
 * half looks up a member or element without creating it, then converts it or gives the fallback.
 * The writing half works through MemberSlot and ElementSlot, which make the container fit, and the
 * typed variants then make the child fit too. Replacing a value this way discards what it held.
 */
#include "profiles/json_value.h"

#include <cmath>
#include <cstring>

namespace m640::profiles::json {

const Json::Value& Member(const Json::Value& object, const char* key) {
    if (!object.isObject()) {
        return Json::Value::nullSingleton();
    }
    // find adds no member, so reads leave the tree unchanged. The null singleton lives as long as
    // the program, so returning a reference to it is valid.
    const Json::Value* found = object.find(key, key + std::strlen(key));
    return found != nullptr ? *found : Json::Value::nullSingleton();
}

const Json::Value& Element(const Json::Value& array, Json::ArrayIndex index) {
    // The bounds test also covers an empty array, for which every index is too large.
    if (!array.isArray() || index >= array.size()) {
        return Json::Value::nullSingleton();
    }
    return array[index];
}

Json::ArrayIndex Size(const Json::Value& array) {
    return array.isArray() ? array.size() : 0;
}

int64_t AsInt(const Json::Value& value, int64_t fallback) {
    switch (value.type()) {
        case Json::intValue:
            return value.asInt64();
        case Json::uintValue:
            // The largest unsigned value, 18446744073709551615, therefore reads as -1.
            return static_cast<int64_t>(value.asUInt64());
        case Json::booleanValue:
            return value.asBool() ? 1 : 0;
        case Json::realValue: {
            const double d = value.asDouble();
            // The range check also refuses NaN.
            if (d >= -9.2e18 && d <= 9.2e18) {
                return static_cast<int64_t>(d);
            }
            return fallback;
        }
        default:
            return fallback;
    }
}

bool AsBool(const Json::Value& value, bool fallback) {
    if (value.isBool()) {
        return value.asBool();
    }
    if (value.isNumeric()) {
        // Reals are compared as doubles, since truncation through AsInt would make 0.5 false.
        return value.isDouble() ? value.asDouble() != 0.0 : AsInt(value) != 0;
    }
    return fallback;
}

std::string AsString(const Json::Value& value, const std::string& fallback) {
    return value.isString() ? value.asString() : fallback;
}

int64_t IntMember(const Json::Value& object, const char* key, int64_t fallback) {
    return AsInt(Member(object, key), fallback);
}

bool BoolMember(const Json::Value& object, const char* key, bool fallback) {
    return AsBool(Member(object, key), fallback);
}

std::string StringMember(const Json::Value& object, const char* key, const std::string& fallback) {
    return AsString(Member(object, key), fallback);
}

// An absent member is added as null, so merely asking for a slot changes the object.
Json::Value& MemberSlot(Json::Value& object, const char* key) {
    if (!object.isObject()) {
        object = Json::Value(Json::objectValue);
    }
    return object[key];
}

Json::Value& ObjectMember(Json::Value& parent, const char* key) {
    Json::Value& member = MemberSlot(parent, key);
    // Handles a freshly added null and a stored value of another type alike. An existing object
    // keeps its members.
    if (!member.isObject()) {
        member = Json::Value(Json::objectValue);
    }
    return member;
}

Json::Value& ArrayMember(Json::Value& parent, const char* key) {
    Json::Value& member = MemberSlot(parent, key);
    if (!member.isArray()) {
        member = Json::Value(Json::arrayValue);
    }
    return member;
}

Json::Value& ElementSlot(Json::Value& array, Json::ArrayIndex index) {
    if (!array.isArray()) {
        array = Json::Value(Json::arrayValue);
    }
    // An index past the end grows the array: index 3 of an empty one gives four elements, the
    // skipped ones null.
    return array[index];
}

Json::Value& ObjectElement(Json::Value& array, Json::ArrayIndex index) {
    Json::Value& element = ElementSlot(array, index);
    if (!element.isObject()) {
        element = Json::Value(Json::objectValue);
    }
    return element;
}

// Together with ArrayMember this builds nested arrays, such as a row within a list of rows, in one
// expression.
Json::Value& ArrayElement(Json::Value& array, Json::ArrayIndex index) {
    Json::Value& element = ElementSlot(array, index);
    if (!element.isArray()) {
        element = Json::Value(Json::arrayValue);
    }
    return element;
}

}  // namespace m640::profiles::json
