/* Control interface of the virtual board (libORBA2.so).
 *
 * Not a driver entry point: tests and benchmarks use it to steer the
 * simulated board and to read its state back. Link the ORBA2 target, or
 * resolve these names with dlsym from the same library the program loaded;
 * in one process both paths reach one instance.
 *
 * Every function locks the board like an entry point does, advances the
 * simulation to "now" first, and never blocks on anything else.
 */
#ifndef ORBA2_SIM_CONTROL_H
#define ORBA2_SIM_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- scenario, reset and clock ------------------------------------------ */

/* Back to the scenario's initial state: re-reads ORBA2_SIM_CONFIG (and
 * reopens ORBA2_SIM_TRACE if it changed), restarts the board clock at 0,
 * clears faults, call counts, overrides set through this interface and the
 * memory trace. Keeps the manual-clock mode and the memory-trace switch. */
void orba2sim_reset(void);

/* Applies a scenario given as INI text (same keys as the scenario file),
 * then resets to it. Returns 1, or 0 for a bad text (one line on stderr and
 * the defaults are used). NULL or "" gives the defaults and returns 1. */
int orba2sim_load_scenario_text(const char* iniText);

/* 1: board time only moves through orba2sim_advance_ms. 0: steady clock. */
void orba2sim_use_manual_clock(int on);
void orba2sim_advance_ms(uint32_t ms);
/* Board time: milliseconds since the library was loaded or last reset. */
uint32_t orba2sim_now_ms(void);

/* The scenario's store file ([board] store_file) as the scenario names it,
 * NUL terminated and truncated to size - 1; returns the length needed, 0
 * when the scenario names none. Processes sharing a store file share one
 * board: the host claims it by that name. */
size_t orba2sim_store_file(char* buffer, size_t size);

/* --- connection and faults ---------------------------------------------- */

/* 0 unplugs (the connection is lost). 1 plugs the board back in; the host
 * must call _ORBA_Connect again before anything else answers. */
void orba2sim_set_plugged(int plugged);
int orba2sim_is_connected(void);
/* The named entry point always answers 0 and writes nothing while fail is
 * 1. Returns 1 when the name is one of the 69 entry points, else 0. */
int orba2sim_set_fail(const char* entryName, int fail);
/* Calls of that entry point since the last reset; -1 for an unknown name. */
int orba2sim_call_count(const char* entryName);

/* --- inputs the board sees ---------------------------------------------- */

/* 0 freezes the live patterns: inputs read the scenario's inputs (no
 * walking bit) and analog inputs without a fixed value read 0. */
void orba2sim_set_live_patterns(int on);
/* Raw inputs before forcing (bit n-1 = input n); replaces the pattern. */
void orba2sim_set_raw_inputs(uint32_t mask);
/* Fixes analog input n (1..4) at value; a negative value gives it back to
 * its wave. */
void orba2sim_set_analog_input(int n, int32_t value);
void orba2sim_set_keyboard(int32_t code);
void orba2sim_set_encoder(int32_t count);
/* ORed into the reported status word and extended status word (limits,
 * errors ...). 0, 0 removes the overlay. */
void orba2sim_set_status_overlay(uint32_t statusOr, uint32_t extStatusOr);
/* Enable (status bit 7): 1 drives powered (the normal state), 0 off. */
void orba2sim_set_enabled(int on);
/* Bits 320..415 read by _ORBA_MBControl(1, block). Setting any bit also
 * raises "Modbus received" (extended bit 16) until the host reads the block.
 * orba2sim_set_trigger_bit returns 0 for a bit outside 320..415. */
int orba2sim_set_trigger_bit(int bit, int value);
/* The whole block, in the board's layout: byte 11 holds bits 320..327 (320
 * in its least significant bit), byte 0 bits 408..415. */
void orba2sim_set_trigger_bits(const uint8_t block[12]);
void orba2sim_get_trigger_bits(uint8_t block[12]);
/* Flag bits 1..6 of the driver chip's reply (OT, OTPW, S2GA, S2GB, OLA, OLB);
 * bits 0 (SG) and 7 (STST) are always computed. */
void orba2sim_set_chip_flags(uint32_t flags);

/* --- Basic console ------------------------------------------------------ */

/* Sets the free space of the console input (0 = full) right now. */
void orba2sim_set_console_free(int bytes);
/* Drain speed of the console input in bytes per second (0 = never drains). */
void orba2sim_set_console_drain(int bytesPerSecond);
/* Copies the last bytes the console received (at most 4096 kept), NUL
 * terminated; returns the length needed (without the NUL). */
size_t orba2sim_console_copy(char* buffer, size_t size);
int orba2sim_basic_running(void);

/* --- board state read back ---------------------------------------------- */

uint32_t orba2sim_get_status(void);
uint32_t orba2sim_get_ext_status(void);
uint32_t orba2sim_get_inputs(void); /* as reported, forcing applied */
uint32_t orba2sim_get_outputs(void);
int32_t orba2sim_get_analog_output(int n);  /* n 1..2 */
int32_t orba2sim_get_register(int index);   /* custom registers 0..255 */
int32_t orba2sim_get_position(int axis);    /* 0 X .. 4 B */
int32_t orba2sim_get_parameter(int number); /* 402 is the serial number */
void orba2sim_set_parameter(int number, int32_t value);
int32_t orba2sim_get_user_memory(int cell);
void orba2sim_set_user_memory(int cell, int32_t value);
/* Copies count EEPROM bytes; returns 1, or 0 when out of range. */
int orba2sim_get_eeprom(int address, int count, uint8_t* out);
int orba2sim_set_eeprom(int address, int count, const uint8_t* bytes);
uint32_t orba2sim_get_chip_register(int index); /* 0 DRVCTRL .. 4 DRVCONF */
int32_t orba2sim_get_override(void);
int orba2sim_get_override_state(void);
int32_t orba2sim_get_thc_target(void);
int orba2sim_get_thc_state(void);
int32_t orba2sim_get_buffer_free(void);
int32_t orba2sim_get_probe_result(void);
int orba2sim_is_locked(void);

/* --- trace -------------------------------------------------------------- */

/* Also keep trace lines in memory (the last 20000). Independent of
 * ORBA2_SIM_TRACE; survives orba2sim_reset. */
void orba2sim_trace_to_memory(int on);
/* Copies the memory trace, one line per call ending in '\n', NUL
 * terminated and truncated to size - 1; returns the length needed. */
size_t orba2sim_trace_copy(char* buffer, size_t size);
void orba2sim_trace_clear(void);

#ifdef __cplusplus
}
#endif

#endif
