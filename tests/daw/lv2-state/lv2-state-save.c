/* Writes an LV2 state of the plug-in the way a host saves a session, for
   hosts that load states but cannot save them (jalv's console). Through
   lilv: instantiates the plug-in, runs it like an audio thread, waits until
   the plug-in reports the values given with -w (its take-over of the unit),
   sets the parameters given with -s through its control input (patch:Set,
   as a host's generic controls do), then saves the instance's state (the
   state extension's chunk and the control ports) as DIR/state.ttl.

     lv2-state-save [-w NAME=VALUE]... [-s NAME=VALUE]... URI DIR

   NAME is a parameter's IRI after "URI:" (ctl0..ctl12). Every line printed
   starts with "lv2-state:". Exit 0 once saved, 1 on a failure (the values
   never reported, no plug-in, no save). Run it where the plug-in may use the
   network: inside scripts/netjail or the lab. */

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* block is both the frames handed to each run() and the min and max block length the plug-in is
   told; atomCapacity is the byte size of each atom buffer and the sequenceSize option; maxValues
   caps -w and -s separately; maxPorts caps the ports connected and the audio buffers. */
enum { block = 256, atomCapacity = 16384, maxValues = 32, maxUris = 256, maxPorts = 32 };

/* The URID map: the index in this table, plus one. */
static char* uris[maxUris];
/* URID n names uris[n - 1], so 0 is never handed out and stays the "no URID" value. */
static uint32_t numUris;

/* Searches the table linearly, so mapping one string twice returns the same URID; a new string is
   copied with strdup and kept for the whole run. Once all maxUris slots are used, any new string
   maps to 0. */
static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    (void) handle;
    for (uint32_t i = 0; i < numUris; ++i)
        if (strcmp (uris[i], uri) == 0)
            return i + 1;
    if (numUris == maxUris)
        return 0;
    uris[numUris] = strdup (uri);
    return ++numUris;
}

/* 0 or any number past numUris has no entry and gives NULL. */
static const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    (void) handle;
    return urid >= 1 && urid <= numUris ? uris[urid - 1] : NULL;
}

typedef struct
{
    char name[64];
    float value;
    /* Set again on every report of this name, so a later report far from the value clears it. */
    int seen; /* for -w: reported by the plug-in */
} NamedValue;

typedef struct
{
    const char* symbol;
    float value;
} ControlPort;

static ControlPort controls[maxPorts];
static unsigned numControls;

/* lilv calls this for each port while building the state. It returns a pointer into controls[],
   the same float the port is connected to, typed atom:Float. A symbol that is not an input control
   gets NULL with size and type 0. */
static const void* portValue (const char* symbol, void* userData, uint32_t* size, uint32_t* type)
{
    LV2_URID_Map* map = userData;
    for (unsigned i = 0; i < numControls; ++i)
    {
        if (strcmp (controls[i].symbol, symbol) == 0)
        {
            *size = sizeof (float);
            *type = map->map (map->handle, LV2_ATOM__Float);
            return &controls[i].value;
        }
    }
    *size = 0;
    *type = 0;
    return NULL;
}

/* Splits NAME=VALUE; the name must be 1 to 63 characters. "ctl3=2.5" gives ctl3 and 2.5 and
   returns 1; "ctl3=" fails because strtof read nothing, and "ctl3=2x" fails because 'x' is left
   over. */
static int parseValue (const char* text, NamedValue* out)
{
    const char* equals = strchr (text, '=');
    char* end = NULL;
    if (equals == NULL || equals == text || (size_t) (equals - text) >= sizeof out->name)
        return 0;
    memcpy (out->name, text, (size_t) (equals - text));
    out->name[equals - text] = '\0';
    out->value = strtof (equals + 1, &end);
    out->seen = 0;
    return end != equals + 1 && *end == '\0';
}

/* Monotonic, so the deadlines do not jump when the wall clock is changed. */
static double seconds (void)
{
    struct timespec now;
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (double) now.tv_sec + (double) now.tv_nsec / 1e9;
}

static void pause10ms (void)
{
    const struct timespec tenMs = { 0, 10 * 1000 * 1000 };
    nanosleep (&tenMs, NULL);
}

static int usage (const char* self)
{
    fprintf (stderr, "usage: %s [-w NAME=VALUE]... [-s NAME=VALUE]... URI DIR\n", self);
    return 2;
}

int main (int argc, char** argv)
{
    NamedValue waitFor[maxValues], toSet[maxValues];
    unsigned numWaitFor = 0, numToSet = 0;
    int arg = 1;
    /* Options come in pairs; parsing stops at the first argument not starting with '-', or when
       too few arguments remain for a pair. */
    for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2)
    {
        const int isWait = strcmp (argv[arg], "-w") == 0, isSet = strcmp (argv[arg], "-s") == 0;
        /* The count is checked before parseValue, so the slot written is always inside the array. */
        if ((! isWait && ! isSet) || (isWait ? numWaitFor : numToSet) == maxValues
            || ! parseValue (argv[arg + 1], isWait ? &waitFor[numWaitFor++] : &toSet[numToSet++]))
            return usage (argv[0]);
    }
    /* Exactly URI and DIR must follow the options. */
    if (argc - arg != 2)
        return usage (argv[0]);
    const char* uri = argv[arg];
    const char* dir = argv[arg + 1];

    LV2_URID_Map map = { NULL, mapUri };
    LV2_URID_Unmap unmap = { NULL, unmapUri };
    /* The options point at these values, so they must live as long as the instance. */
    const int32_t blockLength = block, sequenceSize = atomCapacity;
    /* The list ends with an all-zero entry. Min and max block length are both 256, the length
       run() always gets. */
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t),
          mapUri (NULL, LV2_ATOM__Int), &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
          mapUri (NULL, LV2_ATOM__Int), &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__sequenceSize), sizeof (int32_t),
          mapUri (NULL, LV2_ATOM__Int), &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL },
    };
    const LV2_Feature mapFeature = { LV2_URID__map, &map };
    const LV2_Feature unmapFeature = { LV2_URID__unmap, &unmap };
    const LV2_Feature optionsFeature = { LV2_OPTIONS__options, (void*) options };
    const LV2_Feature boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, NULL };
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, NULL };

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* uriNode = lilv_new_uri (world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    if (plugin == NULL)
    {
        printf ("lv2-state: FAIL no plug-in %s on LV2_PATH\n", uri);
        return 1;
    }
    /* The plug-in runs at 48 kHz. */
    LilvInstance* instance = lilv_plugin_instantiate (plugin, 48000.0, features);
    if (instance == NULL)
    {
        printf ("lv2-state: FAIL %s would not instantiate\n", uri);
        return 1;
    }

    /* Every port connected: audio silent, controls at their defaults, the
       atom ports to the sequences this program writes and reads. */
    static float audio[maxPorts][block];
    /* Every atom input port shares atomIn and every atom output port shares atomOut. */
    static LV2_Atom_Sequence* atomIn;
    static LV2_Atom_Sequence* atomOut;
    static float latency;
    atomIn = calloc (1, atomCapacity);
    atomOut = calloc (1, atomCapacity);
    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    float defaults[maxPorts];
    lilv_plugin_get_port_ranges_float (plugin, NULL, NULL, defaults);
    for (uint32_t i = 0; i < numPorts && i < maxPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        /* Checked in this order: audio, atom, input control, then any other control port. Output
           controls all write into the one latency float, which nothing reads. */
        const int isInput = lilv_port_is_a (plugin, port, inputClass);
        if (lilv_port_is_a (plugin, port, audioClass))
            lilv_instance_connect_port (instance, i, audio[i]);
        else if (lilv_port_is_a (plugin, port, atomClass))
            lilv_instance_connect_port (instance, i, isInput ? (void*) atomIn : (void*) atomOut);
        else if (lilv_port_is_a (plugin, port, controlClass) && isInput)
        {
            /* The symbol string belongs to the world's data, so it stays valid until
               lilv_world_free, after the state is saved. */
            controls[numControls].symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            /* A port without a default reads as NaN and starts at 0. */
            controls[numControls].value = isnan (defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port (instance, i, &controls[numControls++].value);
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
            lilv_instance_connect_port (instance, i, &latency);
    }
    /* Activation must come before the first run(). */
    lilv_instance_activate (instance);

    const LV2_URID patchSet = mapUri (NULL, LV2_PATCH__Set), patchProperty = mapUri (NULL, LV2_PATCH__property),
                   patchValue = mapUri (NULL, LV2_PATCH__value), atomFloat = mapUri (NULL, LV2_ATOM__Float),
                   atomSequence = mapUri (NULL, LV2_ATOM__Sequence), atomChunk = mapUri (NULL, LV2_ATOM__Chunk);
    /* For a URI of 5 characters prefixLength is 6, so in "URI:ctl3" the name starts at offset 6. */
    const size_t prefixLength = strlen (uri) + 1; /* parameter IRIs are URI:NAME */
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &map);

    /* One block: the messages in toSet (when sending), then what the plug-in reported. */
    int failed = 0;
    /* Phase 0 runs blocks until every -w value is reported, failing after 30 s. Phase 1 sends the
       -s messages in its first block, then keeps running for 1.5 s so the plug-in can apply them. */
    for (int phase = 0; phase < 2 && ! failed; ++phase)
    {
        const int sending = phase == 1;
        const double deadline = seconds() + (sending ? 1.5 : 30.0);
        int sent = 0;
        for (;;)
        {
            LV2_Atom_Forge_Frame sequenceFrame;
            /* A fresh sequence is forged into atomIn for every block. It is empty unless messages
               are due, so no message is delivered twice. */
            lv2_atom_forge_set_buffer (&forge, (uint8_t*) atomIn, atomCapacity);
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
            for (unsigned i = 0; sending && ! sent && i < numToSet; ++i)
            {
                /* URI, ':' and name plus the terminator. With a 5-character URI and "ctl3":
                   prefixLength 6, length 11; the URI fills 0..4, ':' is at 5, and "ctl3\0" fills
                   6..10. */
                const size_t length = prefixLength + strlen (toSet[i].name) + 1;
                char* property = malloc (length);
                LV2_Atom_Forge_Frame objectFrame;
                memcpy (property, uri, prefixLength - 1);
                property[prefixLength - 1] = ':';
                memcpy (property + prefixLength, toSet[i].name, length - prefixLength);
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &objectFrame, 0, patchSet);
                lv2_atom_forge_key (&forge, patchProperty);
                /* mapUri keeps its own copy of the string, so property can be freed right after. */
                lv2_atom_forge_urid (&forge, mapUri (NULL, property));
                free (property);
                lv2_atom_forge_key (&forge, patchValue);
                lv2_atom_forge_float (&forge, toSet[i].value);
                lv2_atom_forge_pop (&forge, &objectFrame);
            }
            lv2_atom_forge_pop (&forge, &sequenceFrame);
            /* From the second block of phase 1 on, sent is set and the messages are not forged
               again. */
            sent = sending;
            /* Before each run the output is marked as an empty Chunk spanning the whole buffer,
               telling the plug-in how much room it has. If the type is still Chunk after run(),
               the plug-in wrote nothing and reading is skipped. */
            atomOut->atom.type = atomChunk;
            atomOut->atom.size = atomCapacity - sizeof (LV2_Atom);

            lilv_instance_run (instance, block);

            if (atomOut->atom.type == atomSequence)
            {
                LV2_ATOM_SEQUENCE_FOREACH (atomOut, event)
                {
                    const LV2_Atom_Object* object = (const LV2_Atom_Object*) &event->body;
                    const LV2_Atom_URID* property = NULL;
                    const LV2_Atom* value = NULL;
                    /* Only patch:Set objects count, and of those only ones with a property and a
                       float value. */
                    if (! lv2_atom_forge_is_object_type (&forge, object->atom.type) || object->body.otype != patchSet)
                        continue;
                    lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);
                    if (property == NULL || value == NULL || value->type != atomFloat)
                        continue;
                    const char* name = unmapUri (NULL, property->body);
                    /* The first prefixLength characters are taken as URI and colon and skipped
                       without comparing them. */
                    if (name == NULL || strlen (name) < prefixLength)
                        continue;
                    name += prefixLength;
                    const float reported = ((const LV2_Atom_Float*) value)->body;
                    for (unsigned i = 0; i < numWaitFor; ++i)
                        if (strcmp (waitFor[i].name, name) == 0)
                            waitFor[i].seen = fabsf (reported - waitFor[i].value) < 0.5f;
                }
            }

            unsigned seen = 0;
            for (unsigned i = 0; i < numWaitFor; ++i)
                seen += (unsigned) waitFor[i].seen;
            /* With no -w values, 0 of 0 is enough, so phase 0 ends after its first block. */
            if (! sending && seen == numWaitFor)
            {
                printf ("lv2-state: the plug-in reports");
                for (unsigned i = 0; i < numWaitFor; ++i)
                    printf (" %s=%g", waitFor[i].name, (double) waitFor[i].value);
                printf ("\n");
                break;
            }
            /* Phase 1 always ends here once its 1.5 s are up, and without failing. */
            if (seconds() > deadline)
            {
                if (! sending)
                {
                    printf ("lv2-state: FAIL after 30 s the plug-in reported %u of %u values:", seen, numWaitFor);
                    for (unsigned i = 0; i < numWaitFor; ++i)
                        if (! waitFor[i].seen)
                            printf (" %s", waitFor[i].name);
                    printf (" missing\n");
                    failed = 1;
                }
                break;
            }
            /* About 10 ms between blocks, so reports are polled rather than run in real time. */
            pause10ms();
        }
    }

    if (! failed)
    {
        /* Saved from this thread with run() not running, as the state interface asks. */
        LilvState* state = lilv_state_new_from_instance (plugin, instance, &map, NULL, NULL, NULL, dir, portValue, &map,
                                                         LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        /* lilv_state_save returns nonzero on failure; a NULL state is reported the same way. */
        if (state == NULL || lilv_state_save (world, &map, &unmap, state, NULL, dir, "state.ttl") != 0)
        {
            printf ("lv2-state: FAIL no state saved in %s\n", dir);
            failed = 1;
        }
        else
        {
            printf ("lv2-state: set");
            for (unsigned i = 0; i < numToSet; ++i)
                printf (" %s=%g", toSet[i].name, (double) toSet[i].value);
            printf ("; saved %s/state.ttl\n", dir);
        }
        if (state != NULL)
            lilv_state_free (state);
    }

    /* Deactivate comes before free, and the world is freed only after the instance and nodes,
       since the plug-in data comes from it. */
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    lilv_node_free (audioClass);
    lilv_node_free (controlClass);
    lilv_node_free (atomClass);
    lilv_node_free (inputClass);
    lilv_node_free (uriNode);
    lilv_world_free (world);
    free (atomIn);
    free (atomOut);
    /* 0 once saved, 1 on a failure; bad arguments returned 2 earlier through usage. */
    return failed;
}
