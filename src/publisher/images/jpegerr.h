/*
** libjpeg's errors caught for the image decoders and encoders: a fatal
** error or truncated data jumps back to the caller with a message, and
** nothing is printed.
*/
#ifndef QV_PUBLISHER_JPEGERR_H
#define QV_PUBLISHER_JPEGERR_H

#include <setjmp.h>
#include <stdio.h>

/* after stdio.h: jpeglib.h uses FILE and size_t without including them */
#include <jerror.h>
#include <jpeglib.h>

namespace pub {

struct JpegErr {
  jpeg_error_mgr mgr; /* first: libjpeg sees only this */
  jmp_buf jmp;
  char msg[JMSG_LENGTH_MAX];
};

inline void JpegExit(j_common_ptr c) {
  JpegErr* e = reinterpret_cast<JpegErr*>(c->err);
  c->err->format_message(c, e->msg);
  longjmp(e->jmp, 1);
}

/* Warnings are silent, except the end of the data before the image is
   complete: libjpeg would fill in grey, and a truncated image is refused. */
inline void JpegEmit(j_common_ptr c, int level) {
  if (level >= 0 || c->err->msg_code != JWRN_JPEG_EOF) return;
  JpegErr* e = reinterpret_cast<JpegErr*>(c->err);
  snprintf(e->msg, sizeof e->msg, "it is truncated");
  longjmp(e->jmp, 1);
}

/* Sets e up; the caller points its codec's err at e->mgr and calls
   setjmp(e->jmp) before any other libjpeg call. */
inline void JpegErrInit(JpegErr* e) {
  jpeg_std_error(&e->mgr);
  e->mgr.error_exit = JpegExit;
  e->mgr.emit_message = JpegEmit;
  e->msg[0] = '\0';
}

}  // namespace pub

#endif /* QV_PUBLISHER_JPEGERR_H */
