cbuffer Frame : register(b0) { float4 scale; };
float4 main(float4 p : POSITION, out float4 c : COLOR, in float4 ci : COLOR) : SV_Position {
  c = ci;
  return p * scale;
}
