export async function generateUniprops(ctx) {
  return [];
}
