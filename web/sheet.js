// Draws the sheet on a canvas: the window's rectangles (in twips) scaled to the canvas, sharp at any pixel ratio.

const ICE = 'rgb(192,192,192)';
const WINDOW = 'rgb(240,240,240)';  // the system window colour behind the elements
export const PICTURES = ['arrow.png', 'broom0.png', 'broom1.png', 'mato.png',
  'stonebmp0.png', 'stonebmp1.png', 'stonebmp2.png', 'stonebmp3.png'];
// What the sheet shows before the first throw: the page's first paint waits for these alone.
export const FIRST_PICTURES = ['arrow.png', 'mato.png', 'stonebmp0.png'];

export class Sheet {
  constructor(canvas, layout, pictures) {
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d', { alpha: false });
    this.layout = layout;
    this.pictures = pictures;  // name -> decoded image
    this.scale = 1;            // device pixels per twip
    this.draws = 0;
    this.enlarged = new Map();  // "name@k" -> the picture enlarged k times, pixel by pixel
  }

  // Sizes the backing store to the element's size in device pixels, so that nothing is stretched afterwards;
  // true when it changed (and was cleared).
  resize(cssWidth, dpr) {
    const { client } = this.layout;
    const width = Math.max(1, Math.round(cssWidth * dpr));
    const height = Math.max(1, Math.round(width * client.height / client.width));
    const changed = this.canvas.width !== width || this.canvas.height !== height;
    if (changed) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    this.scale = width / client.width;
    return changed;
  }

  // Device-pixel edges of a twip rectangle, snapped so that neighbouring fills meet without seams.
  px(r) {
    const s = this.scale;
    const x0 = Math.round(r.left * s), y0 = Math.round(r.top * s);
    return [x0, y0, Math.round((r.left + r.width) * s) - x0, Math.round((r.top + r.height) * s) - y0];
  }

  // A picture drawn for the scale: enlarged by whole pixels (each of its pixels a sharp square), then brought
  // to the rectangle's exact size with smoothing, so that no row or column of it comes out wider than another.
  picture(name, r) {
    const img = this.pictures[name];
    if (!img) return;
    const [x, y, w, h] = this.px(r);
    const whole = Math.max(1, Math.ceil(Math.min(w / img.width, h / img.height) - 0.01));
    if (whole === 1 || typeof document === 'undefined') {
      this.ctx.drawImage(img, x, y, w, h);
      return;
    }
    const key = `${name}@${whole}`;
    let big = this.enlarged.get(key);
    if (!big) {
      big = document.createElement('canvas');
      big.width = img.width * whole;
      big.height = img.height * whole;
      const c = big.getContext('2d');
      c.imageSmoothingEnabled = false;
      c.drawImage(img, 0, 0, big.width, big.height);
      this.enlarged.set(key, big);
    }
    this.ctx.imageSmoothingEnabled = true;
    this.ctx.imageSmoothingQuality = 'high';
    this.ctx.drawImage(big, x, y, w, h);
    this.ctx.imageSmoothingEnabled = false;
  }

  // A bar gauge: inset by the core's margins (pixels of the window), rising from the bottom; the frame around
  // the inner area shows the window colour.
  gauge(r, value, max, bar, background) {
    const t = this.layout.twipsPerPixel, m = this.layout.gaugeInset;
    const inner = { left: r.left + m.left * t, top: r.top + m.top * t, width: r.width - (m.left + m.right) * t,
      height: r.height - (m.top + m.bottom) * t };
    const innerPixels = Math.round(inner.height / t);
    const barPixels = Math.floor(innerPixels * Math.min(Math.max(value, 0), max) / max);
    const top = inner.top + (innerPixels - barPixels) * t;
    const ctx = this.ctx;
    ctx.fillStyle = background;
    ctx.fillRect(...this.px({ ...inner, height: top - inner.top }));
    ctx.fillStyle = bar;
    ctx.fillRect(...this.px({ ...inner, top, height: inner.top + inner.height - top }));
  }

  draw(s) {
    this.draws++;
    const L = this.layout, ctx = this.ctx;
    ctx.imageSmoothingEnabled = false;
    ctx.fillStyle = WINDOW;
    ctx.fillRect(0, 0, this.canvas.width, this.canvas.height);
    ctx.fillStyle = ICE;  // the ice lies behind every other element
    ctx.fillRect(...this.px(L.Ice));
    this.picture('mato.png', L.Mato);
    for (let i = 0; i < 10; i++) this.gauge(L.G1[i], s.G1[i], L.G1Max, 'rgb(255,0,0)', 'rgb(0,0,255)');
    this.gauge(L.G0, s.G0, L.G0Max, 'rgb(255,255,0)', 'rgb(0,0,0)');
    if (s.stonePicture >= 0) this.picture(`stonebmp${s.stonePicture}.png`, { ...L.Stone, left: s.stoneLeft });
    const names = [null, 'arrow.png', 'broom0.png', 'broom1.png'];
    for (let i = 0; i < 10; i++) {
      if (!(s.visiblePoints & (1 << i)) || !names[s.pictures[i]]) continue;
      this.picture(names[s.pictures[i]], L.ClickPoint[i]);
    }
  }

  // The sweeping point under a place on the canvas (CSS pixels from its top-left corner), or -1.
  pointAt(x, y, cssWidth, visiblePoints) {
    const twips = this.layout.client.width / cssWidth;
    const tx = x * twips, ty = y * twips;
    return this.layout.ClickPoint.findIndex((r, i) => (visiblePoints & (1 << i)) &&
      tx >= r.left && tx < r.left + r.width && ty >= r.top && ty < r.top + r.height);
  }
}
