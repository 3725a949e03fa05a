/* The headset's audio configuration library ("SDK/osConfLib.so"): what the
 * program calls, as plain C entry points it looks up by name after dlopen.
 *
 * The library lists the sound devices of the headset's USB audio card (or,
 * with the virtual backend, of a virtual headset that keeps every value),
 * and reads and writes their settings as named properties. Features a card
 * does not have are absent from its feature list, and their properties
 * answer CONF_ERR_UNSUPPORTED.
 *
 * Every call returns CONF_OK (0) on success. Calls may come from one thread
 * at a time only. */
#ifndef M640_CONFLIB_H
#define M640_CONFLIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CONF_ABI_VERSION 1

/* Results. */
enum {
    CONF_OK = 0,
    CONF_ERR_ARGUMENT = 1,        /* a null pointer, an unknown flow or index */
    CONF_ERR_NOT_INITIALISED = 2, /* ConfLibInit has not succeeded */
    CONF_ERR_NO_DEVICE = 3,       /* no such device, or it went away */
    CONF_ERR_UNSUPPORTED = 4,     /* the device has no such property */
    CONF_ERR_IO = 5,              /* the sound system refused */
    CONF_ERR_BUFFER = 6           /* the value does not fit the buffer given */
};

/* Data flows of GetDeviceCount and GetDeviceById. */
enum { CONF_FLOW_PLAYBACK = 0, CONF_FLOW_RECORDING = 1 };

/* Device kinds (word 1 of a device). */
enum {
    CONF_KIND_SPEAKERS = 1,
    CONF_KIND_MICROPHONE = 2,
    CONF_KIND_LINE_OUT = 4,
    CONF_KIND_HEADPHONES = 7,
    CONF_KIND_HEADSET = 12
};

/* A device of the list, four words: 0 identifies it (the card's USB vendor
 * id << 16 | product id), 1 is its kind, 2 the card number, 3 is 1 while the
 * device is present. Passed by value to PropertyControl as listed: words 0 to
 * 2 must be those of a listed device (a card's two devices differ by their
 * kind), else CONF_ERR_NO_DEVICE. */
typedef struct ConfDevice {
    uint32_t words[4];
} ConfDevice;

/* Bits of feature word 0 (item 0 of "GetSupportFeature"): what the device
 * can do. Item 4 is the number of equaliser bands (0 without one), item 6
 * CONF_ABI_VERSION; the other items are 0. The list always has 7 items. */
enum {
    CONF_FEATURE_VOLUME = 0x00001,     /* VolumeControl, VolumeScalarControl */
    CONF_FEATURE_MUTE = 0x00002,       /* MuteControl */
    CONF_FEATURE_MONITOR = 0x00004,    /* AAVolume*, AAMuteControl, GetAAMaxVol */
    CONF_FEATURE_EQ = 0x00008,         /* Enable_EQ_GFX, EQ_Slider1 ... EQ_Slider10 */
    CONF_FEATURE_SURROUND = 0x00010,   /* VirtualSurroundEffectControl */
    CONF_FEATURE_ROOM = 0x00020,       /* Enable_RFX_GFX, RFX_ENVIRONMENT, RFX_ROOMSIZE */
    CONF_FEATURE_NOISE = 0x00040,      /* Enable_ENC_LFX, Enable_MICECHO */
    CONF_FEATURE_MAGIC_VOICE = 0x20000 /* Enable_MAGICVOICE, MagicVoice_Selection */
};

/* Set before ConfLibInit (optional; without it: the ALSA backend, the first
 * USB audio card, /proc/asound, the card's own mixer "hw:N"). The texts are
 * copied. Options set while the library runs apply from the next ConfLibInit
 * after ConfLibUnInit (ConfLibInit while running changes nothing). */
typedef struct ConfLibOptions {
    uint32_t size;         /* sizeof(ConfLibOptions) */
    const char* backend;   /* "alsa" or "virtual"; NULL: "alsa" */
    uint16_t vendorId;     /* the headset's USB identity: only its card is */
    uint16_t productId;    /* listed (0, 0: the first USB audio card) */
    const char* procRoot;  /* where the cards are listed; NULL: "/proc/asound" */
    const char* mixerName; /* ALSA: the mixer to open instead of "hw:N"; NULL: the card's */
    const char* stateFile; /* virtual: values kept across runs in this file; NULL: none */
} ConfLibOptions;

int ConfLibConfigure(const ConfLibOptions* options);
int ConfLibInit(void);
int ConfLibUnInit(void);

/* Builds the device list again (devices come and go). The list is empty
 * from ConfLibInit until the first call. */
int CreateDeviceList(void);
int GetDeviceCount(int flow, int* count);
int GetDeviceById(int flow, int index, ConfDevice* device);

/* Reads (write = 0) or writes (write = 1) a property of a device.
 * `property` is an ASCII name. On a read the value is written into `value`
 * as NUL-terminated text, a decimal integer or a number with a '.' (never
 * locale-dependent), or for "GetSupportFeature" the comma-separated list;
 * a value longer than valueSize - 1 bytes is CONF_ERR_BUFFER and writes an
 * empty text. On a write `value` holds a 32-bit integer, or a 32-bit float
 * for the "...ScalarControl" properties (0 to 1) and the levels in dB
 * ("VolumeControl", "AAVolumeControl"), in its first 4 bytes; a value out of
 * range is CONF_ERR_ARGUMENT and changes nothing. A read-only property
 * ("GetSupportFeature", "GetAAMaxVol") answers a write CONF_ERR_UNSUPPORTED.
 * `parameter` (may be NULL) holds 32-bit words: a channel (-1 = all, 0, 1),
 * or for "VirtualSurroundEffectControl" the three words 4, -1, 0. */
int PropertyControl(ConfDevice device, const char* property, void* value, size_t valueSize,
                    const void* parameter, size_t parameterSize, int write);

/* Called from CreateDeviceList, on the caller's thread, when the list it
 * built differs from the one before (event 1). */
typedef void (*ConfCallback)(void* context, int event);
int RegisterCallbackFunction(ConfCallback callback, void* context);

/* A driver settings panel: none on Linux (CONF_ERR_UNSUPPORTED). */
int ShowAsioPanel(void);
/* A short test tone on a playback device. */
int PlayTestSound(ConfDevice device);
int StopTestSound(ConfDevice device);
int CloseTestSound(ConfDevice device);

#ifdef __cplusplus
}
#endif

#endif /* M640_CONFLIB_H */
