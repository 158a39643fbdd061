#pragma once
// The C function interface of the CAN stage controller library. The library drives one stage controller (a
// CANopen node) through a serial-line CAN adapter on a USB bridge; its own worker thread owns the adapter, and
// these functions only queue commands to it, read the status it keeps up to date and record errors. Every
// function may be called from any thread. Functions that can fail return 0 or -1 and keep one last error, whose
// text the caller fetches with stage_last_error_length and stage_last_error.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The status as stage_status returns it by value.
typedef struct StageStatus {
    int32_t position; // tenths of a millimetre
    int32_t speed;    // millimetres per second
    int32_t state;    // 0 not connected, 1 starting (homing), 2 ready, 3 moving, 4 error
    uint8_t button0_pressed;
    uint8_t button1_pressed;
    uint8_t button2_pressed;
    uint32_t status_word; // bit 3 (0x08) in motion, bit 4 (0x10) target reached
    uint32_t model_number;
    uint32_t version;
} StageStatus;

// One expedited SDO command or reply: the unit that travels to the worker and that received frames decode to.
typedef struct SdoCommand {
    uint32_t value;
    uint16_t cob_id;
    uint16_t index;
    uint8_t command;
    uint8_t subindex;
} SdoCommand;

// Opens and prepares the adapter and starts the worker. 0, or -1 with the last error set.
int32_t stage_connect(void);
// Queues the controller's initialisation writes, after which it homes. 0 or -1.
int32_t stage_initialize(void);
// Queues a move to position (tenths of a millimetre, at most 4000) at speed (mm/s, 10 to 700). 0 or -1.
int32_t stage_move(uint32_t position, uint32_t speed);
// Queues the stop writes. 0 or -1.
int32_t stage_stop(void);
// The current status, converted from the values the worker received last.
StageStatus stage_status(void);
// Lets the worker go; it closes the adapter by itself at its next command phase.
void stage_disconnect(void);
// Length of the last error's text plus one for the terminating NUL, or 0 when none is stored.
int32_t stage_last_error_length(void);
// Takes the last error out of storage and copies its text with a NUL into buffer when it fits in size bytes.
// Returns the text length, 0 when no error was stored, or -1 (null buffer: the error stays; a buffer that is
// too small: nothing is copied and the error is gone).
int32_t stage_last_error(char *buffer, int32_t size);
// Internal: hands a batch of commands to the worker, in order and without interleaving with other batches.
int32_t send_sdo_commands(const SdoCommand *commands, size_t count);

#ifdef __cplusplus
}
#endif
