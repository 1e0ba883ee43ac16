// States of format 1, whose records were their devices' bytes as the program of that format laid
// them out: read through that layout, kept here as a table that never changes, into the fields
// the records have now (state_fields.h). A field that format did not have takes its default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bytes of a machine's records in a state of format 1.
constexpr size_t STATE_FORMAT1_RECORDS_BYTES = 1382113;

// The records of a format 1 state (their heads and bytes, uncompressed) as records field by field
// (MachineStateWriteFields). 0 with the user's message when they are not that format's records.
int StateFormat1Fields(const std::vector<uint8_t>& records, std::vector<uint8_t>& fields,
                       std::string& error);
