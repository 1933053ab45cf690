// The floor of the page benchmark: one canvas with the game's pictures, drawn once, and nothing else.
const names = ['arrow.png', 'broom0.png', 'broom1.png', 'mato.png', 'stonebmp0.png'];
const pictures = await Promise.all(names.map((n) => {
  const img = new Image();
  img.src = n;
  return img.decode().then(() => img);
}));
const canvas = document.getElementById('sheet');
const dpr = devicePixelRatio || 1;
canvas.width = Math.round(canvas.clientWidth * dpr);
canvas.height = Math.round((canvas.width * 177) / 628);
const ctx = canvas.getContext('2d', { alpha: false });
const k = canvas.width / 628;
ctx.imageSmoothingEnabled = false;
ctx.fillStyle = 'rgb(192,192,192)';
ctx.fillRect(0, 0, canvas.width, canvas.height);
ctx.drawImage(pictures[3], 464 * k, 104 * k, 64 * k, 32 * k);
ctx.drawImage(pictures[4], 64 * k, 72 * k, 64 * k, 32 * k);
for (let i = 0; i < 10; i++) ctx.drawImage(pictures[0], (136 + 32 * i) * k, 40 * k, 32 * k, 64 * k);
performance.mark('sheet-drawn');
document.body.dataset.ready = 'true';
