#ifndef VEXA_GLES_FAKE_IMAGE_H
#define VEXA_GLES_FAKE_IMAGE_H

// A texture or renderbuffer as framebuffers see it, for the framebuffer
// tests: every image has the same format, size and samples; it counts its
// image reads, references, syncs and refreshes, and can fail the step that
// makes an image for an attachment.

#include <stdint.h>

#include <vector>

#include "deps/vexa_cdeps.h"
#include "gles/framebuffer/vexa_gles_fb_object.h"
#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_gpu_format.h"

struct GlesFakeAttachable {
    gles_fb_object base; // first: the framebuffer code holds this pointer
    std::vector<gles_image> images;
    std::vector<uint8_t> surfaces; // one byte per image stands for its surface and view
    std::vector<cobj_image_surface_template *> templates;
    std::vector<cdeps_tracker> trackers;
    int32_t references = 1;
    uint32_t image_reads = 0;
    uint32_t syncs = 0;
    uint32_t refreshes = 0;
    uint32_t attach_status = 0;
    // Image indices a submitted frame noted its event on, in order.
    std::vector<uint32_t> frame_events;

    GlesFakeAttachable(uint32_t kind, uint64_t format, uint32_t width, uint32_t height, uint32_t samples = 0,
                       uint32_t layers = 1, uint32_t faces = 1, uint32_t levels = 1, uint32_t depth = 1)
        : base(), images(static_cast<size_t>(layers) * faces * levels), surfaces(images.size())
    {
        static const gles_fb_object_ops ops = {image, attachment_image, refresh, sync, retain, release, record};
        base.ops = &ops;
        base.kind = kind;
        base.levels = levels;
        base.faces = faces;
        base.layers = layers;
        base.fixed_sample_locations = 1;
        for (size_t i = 0; i < images.size(); i++) {
            gles_image &im = images[i];
            im = gles_image();
            im.format = format;
            im.width = width;
            im.height = height;
            im.depth = depth;
            im.samples = samples;
            im.surface = &surfaces[i];
            im.surface_view = &surfaces[i];
        }
    }

    ~GlesFakeAttachable()
    {
        for (cobj_image_surface_template *t : templates)
            cobj_template_release(&t->base);
        for (cdeps_tracker &t : trackers)
            cdeps_tracker_term(&t);
    }

    // Gives every image a real surface and tracker on the device, for the
    // tests that render into them.
    void make_surfaces(cctx_device_context *device)
    {
        trackers = std::vector<cdeps_tracker>(images.size());
        for (size_t i = 0; i < images.size(); i++) {
            gles_image &im = images[i];
            auto id = static_cast<uint16_t>(im.format >> 32);
            cobj_format format = cobj_gpu_format_make_format(id != 0 ? id : 26, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0);
            cobj_image_surface_template *t =
                cobj_image_surface_create(device, 0xF, im.width, im.height, im.depth, format, COBJ_USAGE_TEXEL);
            if (t == nullptr)
                continue;
            templates.push_back(t);
            cdeps_tracker_init(&trackers[i], device);
            im.surface = &t->base;
            im.surface_view = &t->base;
            im.tracker = &trackers[i];
        }
    }

    gles_fb_object *object() { return &base; }

    gles_image &at(uint32_t layer, uint32_t face, uint32_t level)
    {
        return images[(static_cast<size_t>(layer) * base.levels + level) * base.faces + face];
    }

    // How many attachment points name image (layer, face, level).
    uint32_t listed(uint32_t layer = 0, uint32_t face = 0, uint32_t level = 0)
    {
        uint32_t count = 0;
        for (cutils_list_node *n = at(layer, face, level).fb_attachments.head; n != nullptr; n = n->next)
            count++;
        return count;
    }

  private:
    static GlesFakeAttachable *self(gles_fb_object *object) { return reinterpret_cast<GlesFakeAttachable *>(object); }

    static gles_image *image(gles_fb_object *object, uint32_t layer, uint32_t face, uint32_t level)
    {
        GlesFakeAttachable *f = self(object);
        f->image_reads++;
        return &f->at(layer, face, level);
    }

    static uint32_t attachment_image(gles_fb_object *object, uint32_t level, uint32_t face, uint32_t layer,
                                     gles_image **out)
    {
        GlesFakeAttachable *f = self(object);
        *out = f->attach_status == 0 ? &f->at(layer, face, level) : nullptr;
        return f->attach_status;
    }

    static void refresh(gles_fb_object *object, uint32_t) { self(object)->refreshes++; }
    static void sync(gles_fb_object *object) { self(object)->syncs++; }
    static void retain(gles_fb_object *object) { self(object)->references++; }
    static void release(gles_fb_object *object, gles_context *) { self(object)->references--; }
    static uint32_t record(gles_fb_object *object, uint32_t index, cmar_event *)
    {
        self(object)->frame_events.push_back(index);
        return 0;
    }
};

#endif
