// Frames on the wire, as the page reads them: a frame comes as base64 of deflated bytes (host/web
// wire.h tells the format): the frame number, the call count, then runs of calls kept from the
// frame before and calls sent afresh; then the scene and the session. The codes come from
// wire_codes.js, which the build writes from the host's C++ definitions.
import { OPS, SCENE_FLAG, SCENE_UNITS, TEXT_FLAG } from './wire_codes.js';

const textDecoder = new TextDecoder(); // bad UTF-8 becomes U+FFFD

export async function inflate(base64) {
  const packed = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// {frame, calls} with each call an array as the drawing code reads it, or null when the bytes
// do not read (a frame that changes one the page does not have, say).
export function decodeFrame(bytes, previous) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;
  const varint = () => {
    let value = 0;
    let scale = 1;
    for (;;) {
      if (at >= bytes.length || scale > 2 ** 63) throw new RangeError('varint');
      const byte = bytes[at++];
      value += (byte & 0x7f) * scale;
      if ((byte & 0x80) === 0) return value;
      scale *= 128;
    }
  };
  const number = () => {
    const tag = varint();
    if (tag === 1) {
      if (at + 4 > bytes.length) throw new RangeError('float');
      const value = view.getFloat32(at, true);
      at += 4;
      return value;
    }
    const zigzag = tag / 2;
    return zigzag % 2 === 1 ? -(zigzag + 1) / 2 : zigzag / 2;
  };
  const call = () => {
    const op = OPS[bytes[at++]];
    if (!op) throw new RangeError('op');
    const values = [];
    for (let i = 0; i < op.numbers; i += 1) values.push(number());
    if (op.text) {
      const size = varint();
      if (at + size > bytes.length) throw new RangeError('text');
      const text = textDecoder.decode(bytes.subarray(at, at + size));
      at += size;
      if (!op.styled) return [op.name, text];
      const flags = bytes[at++];
      return [op.name, text, values[0], values[1], (flags & TEXT_FLAG.Shadow) !== 0, (flags & TEXT_FLAG.Wrap) !== 0];
    }
    return [op.name, ...values];
  };
  // A primitive of the host's scene (host/sdk scene_picture.h); pixels come in sixteenths.
  const sceneNumber = () => number() / SCENE_UNITS;
  const byte = () => {
    if (at >= bytes.length) throw new RangeError('byte');
    return bytes[at++];
  };
  const primitive = () => {
    const kind = byte();
    const points = [];
    for (let n = varint(); n > 0; n -= 1) points.push([sceneNumber(), sceneNumber()]);
    const radius = sceneNumber();
    const flags = byte();
    const color = () => [byte(), byte(), byte(), byte()];
    const fill = flags & SCENE_FLAG.Fill ? color() : null;
    const fillTo = flags & SCENE_FLAG.FillTo ? color() : null;
    const stroke = flags & SCENE_FLAG.Stroke ? color() : null;
    const strokeWidth = sceneNumber();
    const fontSize = sceneNumber();
    const size = varint();
    if (at + size > bytes.length) throw new RangeError('text');
    const text = textDecoder.decode(bytes.subarray(at, at + size));
    at += size;
    return { kind, points, radius, fill, fillTo, stroke, strokeWidth, fontSize, text, centred: (flags & SCENE_FLAG.Centred) !== 0 };
  };
  try {
    const frame = varint();
    const count = varint();
    const before = previous?.calls ?? [];
    const calls = [];
    while (calls.length < count) {
      const kept = varint();
      const fresh = varint();
      if (kept + fresh === 0 || calls.length + kept > before.length || calls.length + kept + fresh > count) return null;
      for (let i = 0; i < kept; i += 1) calls.push(before[calls.length]);
      for (let i = 0; i < fresh; i += 1) calls.push(call());
    }
    let scene = previous?.scene ?? [];
    if (varint() === 1) {
      const count = varint();
      scene = [];
      for (let i = 0; i < count; i += 1) scene.push(primitive());
    }
    let session = previous?.session ?? '';
    const sessionSize = varint();
    if (sessionSize > 0) {
      if (at + sessionSize - 1 > bytes.length) return null;
      session = textDecoder.decode(bytes.subarray(at, at + sessionSize - 1));
      at += sessionSize - 1;
    }
    return at === bytes.length ? { frame, calls, scene, session } : null;
  } catch {
    return null;
  }
}
