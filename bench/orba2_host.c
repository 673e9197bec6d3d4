/* The least a host can do to run one command of the test center: load the
 * driver library, bind its entry points, connect, make the same driver calls
 * as the command, and disconnect. startup_cost measures the program against
 * it. Usage: orba2_host LIBRARY (board-info | save-parameters FILE |
 * load-parameters FILE | bench-test | poll SECONDS)
 * poll: the main window's tick for SECONDS, each tick's time in µs on a line;
 * built for 32-bit too, it tells bridge_bench what the library costs run
 * under qemu-i386 without the bridge. */

#include "api/orba2_api.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define DECLARE_POINTER(name, group, params) static int32_t(*p##name) params;
ORBA2_ENTRY_POINTS(DECLARE_POINTER)
#undef DECLARE_POINTER

static void bind(void* library)
{
#define RESOLVE(name, group, params) p##name = (int32_t(*) params)dlsym(library, #name);
    ORBA2_ENTRY_POINTS(RESOLVE)
#undef RESOLVE
}

static int connect(void)
{
    for (int attempt = 0; attempt < 3; ++attempt)
        if (p_ORBA_Connect(0))
            return 1;
    return 0;
}

/* A move under way: interpolating (bits 0-4), homing (10), probing (12),
 * moving (22-26), or records left in the buffer (bit 5 clear). */
static int mayBeMoving(uint32_t status)
{
    const uint32_t underWay = 0x1Fu | 1u << 10 | 1u << 12 | 0x1Fu << 22;
    const uint32_t bufferEmpty = 1u << 5;
    return (status & underWay) != 0 || (status & bufferEmpty) == 0;
}

static void boardInfo(void)
{
    int32_t serial = 0;
    int32_t f[15] = {0};
    p_ORBA_ReadParameter(402, &serial);
    p_ORBA_GetSysInfo(SYSINFO_ALL_FIELDS, f);
    printf("Buffer size = %d\nMax frequency = %d\nFirmware version = %d.%d\nBoot loader version = %d.%d\n"
           "Board version = %d\nEEPROM Size (byte) = %d\nUser memory size (32 bits cells) = %d\n"
           "Available analog. output  = %d\nAvailable analog. input  = %d\nDAC resolution  = %d\n"
           "ADC resolution  = %d\nAvailable digital output = %d\nAvailable digital input  = %d\n"
           "Serial number  = %d\n",
           f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13], f[14], serial);
}

/* As any careful tool replaces a file: a new one, on the disk, put in its place. */
static int saveParameters(const char* path)
{
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.new", path);
    FILE* file = fopen(temporary, "w");
    if (file == NULL)
        return 73;
    fprintf(file, "[Parametres ORBA2]\n");
    for (int n = 0; n < 400; ++n) {
        int32_t value = 0;
        p_ORBA_ReadParameter(n, &value);
        fprintf(file, "PRM_%d=%d\n", n, value);
    }
    if (fflush(file) != 0 || fdatasync(fileno(file)) != 0 || fclose(file) != 0)
        return 74;
    return rename(temporary, path) == 0 ? 0 : 74;
}

static int loadParameters(const char* path)
{
    FILE* file = fopen(path, "r");
    if (file == NULL)
        return 66;
    char line[256];
    int number = 0;
    int value = 0;
    while (fgets(line, sizeof line, file) != NULL)
        if (sscanf(line, "PRM_%d=%d", &number, &value) == 2)
            p_ORBA_WriteParameter(number, value, 1, 1000);
    fclose(file);
    return 0;
}

/* The calls of examples/bench-test.lua's Test, outputs read back through the loopback plug. */
static int benchTest(void)
{
    int32_t value = 0;
    for (int state = 1; state >= 0; --state)
        for (int output = 1; output <= 4; ++output) {
            p_ORBA_SetOutput(output, state);
            if (!p_ORBA_GetInput(output + 16, &value) || value != state)
                return 1;
        }
    p_ORBA_WriteUserMem(0, 12345);
    if (!p_ORBA_ReadUserMem(0, &value) || value != 12345)
        return 1;
    for (int input = 1; input <= 4; ++input)
        if (!p_ORBA_GetAnalog(input, &value) || value < 0 || value > 1023)
            return 1;
    p_ORBA_GetBufferStatus(&value);
    printf("free records: %d\n", value);
    printf("[Script Message] Test terminé : sorties, mémoire et entrées analogiques correctes\n");
    return 0;
}

static double microsecondsNow(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1e6 + (double)now.tv_nsec / 1e3;
}

/* The main window's tick (bridge_bench makes the same calls): the status
 * read, the outputs, the forcing registers, the analog outputs; every 25 ms. */
static int poll(double seconds)
{
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    const double end = microsecondsNow() + seconds * 1e6;
    while (microsecondsNow() < end) {
        int32_t status[16];
        int32_t outputs = 0;
        int32_t registers[2];
        int32_t analog[2];
        const double before = microsecondsNow();
        p_ORBA_GetBoardStatus(0x40DEFF, status);
        p_ORBA_GetOutputAll(&outputs);
        p_ORBA_CustomCommand(2, 40, 2, registers);
        p_ORBA_GetBoardStatus(0x300000, analog);
        printf("%.2f\n", microsecondsNow() - before);
        next.tv_nsec += 25000000;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
    }
    return 0;
}

int main(int argc, char* argv[])
{
    if (argc < 3)
        return 64;
    void* library = dlopen(argv[1], RTLD_NOW);
    if (library == NULL)
        return 3;
    bind(library);
    p_ORBA_SetUserApplicationID(99);
    p_ORBA_SetSimulationMode(0);
    int status = 2;
    if (connect()) {
        int32_t identity[3];
        p_ORBA_GetSysInfo(SYSINFO_FIRMWARE_MAJOR | SYSINFO_FIRMWARE_MINOR | SYSINFO_BOARD_VERSION, identity);
        if (strcmp(argv[2], "board-info") == 0) {
            boardInfo();
            status = 0;
        } else if (strcmp(argv[2], "save-parameters") == 0 && argc > 3) {
            status = saveParameters(argv[3]);
        } else if (strcmp(argv[2], "load-parameters") == 0 && argc > 3) {
            status = loadParameters(argv[3]);
        } else if (strcmp(argv[2], "bench-test") == 0) {
            status = benchTest();
        } else if (strcmp(argv[2], "poll") == 0 && argc > 3) {
            status = poll(atof(argv[3]));
        } else {
            status = 64;
        }
    }
    /* As a careful production tool ends: a board still moving is stopped first. */
    int32_t boardStatus = 0;
    if (p_ORBA_GetBoardStatus(SEL_STATUS, &boardStatus) == 1 && mayBeMoving((uint32_t)boardStatus))
        p_ORBA_SlowStopAllAndClear();
    p_ORBA_Disconnect();
    dlclose(library);
    return status;
}
