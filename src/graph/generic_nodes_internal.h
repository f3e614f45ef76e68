// What the generic node files share: the modulators' common description, input reading with
// its cycle guard, the registry's default procedures and the rounding of stored numbers.
#pragma once

#include "graph/generic_nodes.h"

namespace graph::generic {

inline constexpr std::string_view OUTPUT_TAB = "Output";
inline constexpr std::string_view MAIN_TAB = "Main";
inline constexpr std::string_view MODULATOR_OUTPUT_ROW = "#modulator_output";
inline constexpr std::string_view SIGNAL_DESCRIPTION = "Signal to send to exposed parameter(s)";

// "Output", then "Main".
extern const std::string_view modulator_tabs[2];

// The information record of a modulator: toggleable, the two tabs, one output "Signal" with
// the given description (nothing else set).
Node_Info modulator_info(std::string_view label, std::string_view description, Node_Vtable vtable,
                         std::span<Parameter_Info> parameters, std::span<Pin_Info_Base> inputs,
                         std::span<Pin_Info_Base> outputs);

// Appends "#modulator_output" for the "Output" tab; true when `tab` is "Main" (the caller
// appends its rows), false for every other tab.
bool begin_modulator_rows(std::string_view tab, std::vector<std::string> *res);

// The registry's default procedures, for entries that run them first.
void run_default_update(Node *node);
void run_default_init(Node *node);
void run_default_delete(Node *node);
void run_default_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res);
void run_default_read_data(Node *node, kse::Reader *reader, kse::Object object);
void run_default_write_data(Node *node, kse::Writer *writer);

// Marks a node whose output is being computed from direct reads of its sources. `entered` is
// false when the node was already being computed further up: a cycle, whose output is then 0.
class Direct_Read_Guard {
public:
    explicit Direct_Read_Guard(const Node *node);
    ~Direct_Read_Guard();
    Direct_Read_Guard(const Direct_Read_Guard &) = delete;
    Direct_Read_Guard &operator=(const Direct_Read_Guard &) = delete;
    bool entered() const { return entered_; }

private:
    bool entered_ = false;
};

// The output pins linked into the input pin, through subgraph passthroughs, in link order.
std::vector<Pin *> resolved_sources(const Input_Pin *pin);
// The summed signals at t of the enabled modulators among those sources; 0 without any.
std::array<f64, 3> read_input_signal(const Input_Pin *pin, f64 t);
// The node's input pin `i` of its type (not a parameter pin), or null.
Input_Pin *type_input_pin(Node *node, usize i);

// Nearest integer, halves away from zero, as a 64-bit integer; -1 for a value that is not a
// number, the nearest end for values beyond the 64-bit range.
i64 round_to_i64(f64 v);
// Toward zero, with the same treatment of NaN (0 here) and out-of-range values.
i64 trunc_to_i64(f64 v);

}  // namespace graph::generic
