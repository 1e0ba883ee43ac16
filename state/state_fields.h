// A record of a save state written field by field, so that a state lasts from one version of
// the program to the next. Each field has a number of its own in its record (never used again
// for anything else), a fixed width and its bytes, little-endian:
//
//   offset  bytes  field head
//   0       2      field number
//   2       4      width of the value in bytes (w)
//   6       w      the value; an array is its elements one after the other
//
// One function per record names its fields, for the writing and the reading alike
// (`PitStateFields(fields, Pit)`, beside the device's XxxStateValid): a field that a state does
// not have takes the default the function gives it, and a field that the function does not name
// is passed over. A field's width never changes: a wider value is a new field with a number of
// its own, the old one read into it where it is there. A field of another width than the
// function's is damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

constexpr size_t STATE_FIELD_HEAD_BYTES = 6;

class StateFields {
public:
    // Writing: each field named is appended to out.
    explicit StateFields(std::vector<uint8_t>& out) : out_(&out) {}
    // Reading: the fields of one record, the size bytes at data, which must outlive this.
    StateFields(const uint8_t* data, size_t size);

    bool Reading() const { return out_ == nullptr; }
    // 0 when the record's fields run past its end or one has a width its function does not give.
    bool Ok() const { return ok_; }

    // A number: integers of 1, 2, 4 or 8 bytes, float, double; a bool-like int is 4 bytes.
    template <typename T>
    requires std::is_arithmetic_v<T>
    void Field(uint16_t number, T& value, T absent = T{}) {
        if (Reading()) {
            const uint8_t* in = Find(number, sizeof(T));
            value = in != nullptr ? Get<T>(in) : absent;
        } else {
            uint8_t* out = Head(number, sizeof(T));
            Put(out, value);
        }
    }
    // An array of numbers, absent: every element absentEach.
    template <typename T, size_t N>
    requires std::is_arithmetic_v<T>
    void Field(uint16_t number, T (&values)[N], T absentEach = T{}) {
        if constexpr (sizeof(T) == 1) {
            Bytes(number, values, N, static_cast<uint8_t>(absentEach));
        } else if (Reading()) {
            const uint8_t* in = Find(number, sizeof(T) * N);
            for (size_t i = 0; i < N; i++) {
                values[i] = in != nullptr ? Get<T>(in + i * sizeof(T)) : absentEach;
            }
        } else {
            uint8_t* out = Head(number, sizeof(T) * N);
            for (size_t i = 0; i < N; i++) {
                Put(out + i * sizeof(T), values[i]);
            }
        }
    }
    // Bytes as they are (guest memory, planes, names); absent: every byte absentEach.
    void Bytes(uint16_t number, void* data, size_t size, uint8_t absentEach = 0);

private:
    template <typename T> static T Get(const uint8_t* in) {
        using U = std::conditional_t<
            sizeof(T) == 1, uint8_t,
            std::conditional_t<sizeof(T) == 2, uint16_t,
                               std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
        U bits = 0;
        for (size_t i = 0; i < sizeof(T); i++) {
            bits |= static_cast<U>(static_cast<U>(in[i]) << (8 * i));
        }
        T value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    template <typename T> static void Put(uint8_t* out, T value) {
        using U = std::conditional_t<
            sizeof(T) == 1, uint8_t,
            std::conditional_t<sizeof(T) == 2, uint16_t,
                               std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
        U bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (size_t i = 0; i < sizeof(T); i++) {
            out[i] = static_cast<uint8_t>(bits >> (8 * i));
        }
    }
    // Writing: room for a field's value after its head.
    uint8_t* Head(uint16_t number, size_t width);
    // Reading: the value of a field of that width, nullptr when the record does not have it
    // (or has it in another width, which marks the record damaged).
    const uint8_t* Find(uint16_t number, size_t width);

    std::vector<uint8_t>* out_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t next_ = 0; // where the field after the last one found begins: usually the next asked
    bool ok_ = true;
};

// The device functions are compiled with the devices alone in their tests: all of it is here.
inline StateFields::StateFields(const uint8_t* data, size_t size) : data_(data), size_(size) {
    // Every head and value inside the record, so that a search never reads past it.
    for (size_t at = 0; at < size;) {
        if (size - at < STATE_FIELD_HEAD_BYTES || Get<uint32_t>(data + at + 2) > size - at - 6) {
            ok_ = false;
            size_ = 0;
            return;
        }
        at += STATE_FIELD_HEAD_BYTES + Get<uint32_t>(data + at + 2);
    }
}

inline uint8_t* StateFields::Head(uint16_t number, size_t width) {
    size_t at = out_->size();
    out_->resize(at + STATE_FIELD_HEAD_BYTES + width);
    uint8_t* head = out_->data() + at;
    head[0] = static_cast<uint8_t>(number);
    head[1] = static_cast<uint8_t>(number >> 8);
    for (int i = 0; i < 4; i++) {
        head[2 + i] = static_cast<uint8_t>(static_cast<uint64_t>(width) >> (8 * i));
    }
    return head + STATE_FIELD_HEAD_BYTES;
}

inline const uint8_t* StateFields::Find(uint16_t number, size_t width) {
    // The fields come in the order their function names them: the one after the last found is
    // tried first, then the whole record.
    for (int pass = 0; pass < 2; pass++) {
        size_t at = pass == 0 ? next_ : 0;
        size_t end = pass == 0 ? size_ : next_;
        while (at < end) {
            uint16_t found = static_cast<uint16_t>(data_[at] | data_[at + 1] << 8);
            uint32_t foundWidth = Get<uint32_t>(data_ + at + 2);
            size_t value = at + STATE_FIELD_HEAD_BYTES;
            if (found == number) {
                if (foundWidth != width) {
                    ok_ = false;
                    return nullptr;
                }
                next_ = value + foundWidth;
                return data_ + value;
            }
            at = value + foundWidth;
        }
    }
    return nullptr;
}

inline void StateFields::Bytes(uint16_t number, void* data, size_t size, uint8_t absentEach) {
    if (Reading()) {
        const uint8_t* in = Find(number, size);
        if (in != nullptr) {
            std::memcpy(data, in, size);
        } else {
            std::memset(data, absentEach, size);
        }
    } else {
        std::memcpy(Head(number, size), data, size);
    }
}
