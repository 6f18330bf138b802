// Element settings through GObject's property specifications.
#include "mxamcap/ElementProperties.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/base/Text.h"

namespace {

// Clamps before the cast, because converting a double outside the range of int is undefined.
int ClampToInt(double value) {
    return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// The frame's property for a GObject property, or false for kinds the frame does not show.
bool Describe(GObject* object, GParamSpec* declared, mx::Property& property) {
    property.name = mx::Utf8ToWide(declared->name);
    const GType type = G_PARAM_SPEC_VALUE_TYPE(declared);
    // The value must be initialised with the property's own type before the read. It is unset at
    // the end for the kinds that are not shown too, which may hold strings or objects.
    GValue value = G_VALUE_INIT;
    g_value_init(&value, type);
    g_object_get_property(object, declared->name, &value);
    bool shown = true;
    if (type == G_TYPE_INT) {
        const auto* range = G_PARAM_SPEC_INT(declared);
        property =
            mx::Property::Integer(property.name, g_value_get_int(&value), range->minimum, range->maximum);
    } else if (type == G_TYPE_UINT) {
        // Unsigned limits can exceed an int: a maximum of 4294967295 is shown as 2147483647.
        const auto* range = G_PARAM_SPEC_UINT(declared);
        property = mx::Property::Integer(property.name, ClampToInt(g_value_get_uint(&value)),
                                         ClampToInt(range->minimum), ClampToInt(range->maximum));
    } else if (type == G_TYPE_BOOLEAN) {
        property = mx::Property::Boolean(property.name, g_value_get_boolean(&value) != FALSE);
    } else if (type == G_TYPE_DOUBLE) {
        // Value and limits are all scaled by 100, so 0.5 in a range of 0 to 10 becomes 50 in a
        // range of 0 to 1000. ApplyElementProperties divides by 100 again.
        const auto* range = G_PARAM_SPEC_DOUBLE(declared);
        property =
            mx::Property::Integer(property.name, ClampToInt(std::lround(g_value_get_double(&value) * 100)),
                                  ClampToInt(range->minimum * 100), ClampToInt(range->maximum * 100));
    } else if (G_TYPE_IS_ENUM(type)) {
        // A choice is kept as its position in the class's table, not as the enum's number. With
        // the values 0, 2 and 4, a present value of 4 gives position 2. ApplyElementProperties
        // turns the position back into the number through the same table.
        GEnumClass* kinds = G_ENUM_CLASS(g_type_class_ref(type));
        std::vector<std::wstring> choices;
        int chosen = 0;
        for (guint i = 0; i < kinds->n_values; ++i) {
            choices.push_back(mx::Utf8ToWide(kinds->values[i].value_nick));
            if (kinds->values[i].value == g_value_get_enum(&value))
                chosen = static_cast<int>(i);
        }
        g_type_class_unref(kinds);
        property = mx::Property::Choice(property.name, chosen, std::move(choices));
    } else {
        shown = false;
    }
    g_value_unset(&value);
    return shown;
}

} // namespace

std::vector<mx::Property> ElementProperties(GstElement* element, const std::vector<std::string>& names) {
    std::vector<mx::Property> properties;
    if (element == nullptr)
        return properties;
    guint count = 0;
    // Only the array belongs to the caller; the specifications in it stay with the class, so a
    // plain g_free of the array is enough.
    GParamSpec** declaredAll = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count);
    for (guint i = 0; i < count; ++i) {
        GParamSpec* declared = declaredAll[i];
        // A setting must be both readable and writable, and still writable after construction.
        // Those GstObject itself declares, such as the element's name and parent, are left out.
        const bool editable = (declared->flags & G_PARAM_READWRITE) == G_PARAM_READWRITE &&
                              (declared->flags & G_PARAM_CONSTRUCT_ONLY) == 0 &&
                              declared->owner_type != GST_TYPE_OBJECT;
        const bool wanted =
            names.empty() || std::find(names.begin(), names.end(), declared->name) != names.end();
        mx::Property property;
        if (editable && wanted && Describe(G_OBJECT(element), declared, property))
            properties.push_back(std::move(property));
    }
    g_free(declaredAll);
    return properties;
}

void ApplyElementProperties(GstElement* element, const std::vector<mx::Property>& properties) {
    if (element == nullptr)
        return;
    // The present values are read in the frame's units, so the comparison below is between equals.
    // It also limits writing to what ElementProperties lists as editable.
    const std::vector<mx::Property> present = ElementProperties(element);
    for (const mx::Property& property : properties) {
        const auto now = std::find_if(present.begin(), present.end(),
                                      [&](const mx::Property& other) { return other.name == property.name; });
        // Unchanged settings are not written, which keeps precision the frame cannot show. A value
        // of 0.504 is shown as 50; if it comes back as 50 it stays 0.504 instead of becoming 0.5.
        if (now == present.end() || now->value == property.value)
            continue;
        const std::string name = mx::WideToUtf8(property.name);
        // Not null here, since the name was just found among the element's present settings.
        GParamSpec* declared = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name.c_str());
        // g_object_set takes variable arguments, so each branch must pass exactly the C type the
        // property expects. A double passed as an int would be misread. Negative numbers for an
        // unsigned property become 0.
        const GType type = G_PARAM_SPEC_VALUE_TYPE(declared);
        if (type == G_TYPE_INT)
            g_object_set(element, name.c_str(), property.value, nullptr);
        else if (type == G_TYPE_UINT)
            g_object_set(element, name.c_str(), static_cast<guint>(std::max(property.value, 0)), nullptr);
        else if (type == G_TYPE_BOOLEAN)
            g_object_set(element, name.c_str(), property.value != 0 ? TRUE : FALSE, nullptr);
        else if (type == G_TYPE_DOUBLE)
            g_object_set(element, name.c_str(), property.value / 100.0, nullptr);
        else if (G_TYPE_IS_ENUM(type)) {
            GEnumClass* kinds = G_ENUM_CLASS(g_type_class_ref(type));
            // A position outside the table is ignored and the element keeps its present choice.
            if (property.value >= 0 && static_cast<guint>(property.value) < kinds->n_values)
                g_object_set(element, name.c_str(), kinds->values[property.value].value, nullptr);
            g_type_class_unref(kinds);
        }
    }
}
